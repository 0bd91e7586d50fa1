// What every rule and plan editor does alike: a new row stores what its controls show,
// and closing with unsaved edits asks first.
#include "config/frm_plan.h"
#include "config/frm_pz_cj.h"
#include "config/frm_pz_mg.h"
#include "config/frm_pz_post.h"
#include "config/frm_pz_post_fields.h"
#include "config/grouptree.h"
#include "config/rowwidgets.h"
#include "storage/loaders.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// One editor of each kind, opened on a fresh database.
struct EditorKind
{
    const char* name;
    const char* table;
    int group; // the delivered database's group of that kind
    // Columns beside the name that a stored row needs to pass the editor's checks.
    QVariantMap valid;
    std::function<std::unique_ptr<EditorFrame>(const QSqlDatabase&, ProgramSettings*)> open;
};

template <typename Editor, typename Context> std::unique_ptr<EditorFrame> opened(Context context)
{
    auto editor = std::make_unique<Editor>(std::move(context));
    if (!editor->initialise())
        return nullptr;
    editor->show();
    return editor;
}

const EditorKind kKinds[] = {
    {"collection",
     "rule_c",
     2,
     {{QStringLiteral("urlattr"), QStringLiteral("href")},
      {QStringLiteral("pagesname"), QStringLiteral("p1")},
      {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}},
     [](const QSqlDatabase& db, ProgramSettings* settings) {
         return opened<TFrm_pz_cj>(CollectionEditorContext{db, settings, {}, {}, {}});
     }},
    {"intermediate",
     "rule_key",
     3,
     {},
     [](const QSqlDatabase& db, ProgramSettings* settings) {
         MgEditorContext context;
         context.db = db;
         context.settings = settings;
         return opened<TFrm_pz_mg>(context);
     }},
    {"publishing",
     "rule_post",
     4,
     {},
     [](const QSqlDatabase& db, ProgramSettings* settings) {
         PostEditorContext context;
         context.db = db;
         context.settings = settings;
         return opened<TFrm_pz_post>(context);
     }},
    {"plan",
     "plan",
     1,
     {},
     [](const QSqlDatabase& db, ProgramSettings* settings) {
         PlanEditorContext context;
         context.db = db;
         context.settings = settings;
         return opened<TFrm_plan>(context);
     }},
};

// What a control shows, written the way the tables keep it.
QString shownAsStored(const QWidget* control)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* radio = qobject_cast<const QRadioButton*>(control))
        return radio->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* combo = qobject_cast<const ValueCombo*>(control))
        return QString::number(combo->value());
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        return QString::number(spin->value());
    if (const auto* real = qobject_cast<const QDoubleSpinBox*>(control))
        return QString::number(real->value());
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    if (const auto* radios = qobject_cast<const RadioValueGroup*>(control))
        return QString::number(radios->value());
    return QStringLiteral("<not a field>");
}

QString storedAsText(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("<NULL>");
    bool number = false;
    const double d = value.toDouble(&number);
    return number && value.typeId() != QMetaType::QString ? QString::number(d) : value.toString();
}

class EditorFrameTest : public ::testing::Test
{
public:
    EditorFrameTest() { test::LoadFolderSettings(folder, settings); }

    QSqlRecord storedRow(const char* table, const QString& id) const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT * FROM %1 WHERE id=%2").arg(QLatin1String(table), id));
        return q.next() ? q.record() : QSqlRecord();
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
};

} // namespace

TEST_F(EditorFrameTest, NewRowSavedUntouchedStoresWhatItsControlsShow)
{
    for (const EditorKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<EditorFrame> editor = kind.open(folder.db(), &settings);
        ASSERT_TRUE(editor);
        GroupTree* tree = editor->tree();
        tree->setCurrentItem(tree->groupItem(QString::number(kind.group)));
        test::FindControl<QPushButton>(editor.get(), "Btn_new")->click();
        const QString id = tree->selectedRowId();
        ASSERT_FALSE(id.isEmpty());

        // Every mapped control, as the window shows it before anything is touched.
        QDataWidgetMapper* mapper = editor->mapper();
        QList<std::pair<QString, QString>> shown;
        for (int c = 0; c < editor->model()->columnCount(); ++c) {
            if (QWidget* control = mapper->mappedWidgetAt(c))
                shown.append({editor->model()->record().fieldName(c), shownAsStored(control)});
        }
        ASSERT_GT(shown.size(), 5);
        EXPECT_FALSE(editor->hasUnsavedChanges()); // a new row is written at once
        prompts.shown.clear();
        test::FindControl<QPushButton>(editor.get(), "Btn_ok")->click();
        EXPECT_FALSE(editor->isVisible()) << prompts.shown.join(u'|').toStdString();

        const QSqlRecord stored = storedRow(kind.table, id);
        for (const auto& [column, text] : shown)
            EXPECT_EQ(storedAsText(stored.value(column)), text) << column.toStdString();
    }
}

// The values a new row starts with let a first rule run: titles of real length, a long
// article, the attributes links come in, every entry of the list, a duplicate check.
TEST_F(EditorFrameTest, NewRowDefaultsLetRealArticlesThrough)
{
    QStringList ids;
    for (const EditorKind& kind : kKinds) {
        std::unique_ptr<EditorFrame> editor = kind.open(folder.db(), &settings);
        ASSERT_TRUE(editor);
        editor->tree()->setCurrentItem(editor->tree()->groupItem(QString::number(kind.group)));
        ids << editor->tree()->addRow();
        editor->reject();
    }
    const int title = 30;
    const int body = 50000;

    EXPECT_EQ(CheckCollectionRuleFields(storedRow("rule_c", ids[0])), std::nullopt);
    TRDataCj cj;
    LoadCollectionRule(folder.db(), cj, ids[0], false);
    ASSERT_TRUE(cj.loaded) << cj.error.toStdString();
    EXPECT_TRUE(cj.len_t <= title && title <= cj.lentl) << cj.len_t << "-" << cj.lentl;
    EXPECT_EQ(cj.urlattr, QStringLiteral("href|src"));
    EXPECT_TRUE(cj.getall);

    TRDataPost post;
    LoadPublishingRule(folder.db(), post, ids[2]);
    ASSERT_TRUE(post.loaded) << post.error.toStdString();
    EXPECT_TRUE(post.Len_t_s <= title && title <= post.Len_t_l);
    EXPECT_TRUE(post.Len_c_s <= body && body <= post.len_c_l) << post.Len_c_s << "-" << post.len_c_l;
    EXPECT_GE(post.Len_c_s, 1); // an empty body is not an article

    TRDataPlan plan;
    LoadPlan(folder.db(), plan, ids[3]);
    ASSERT_TRUE(plan.loaded) << plan.error.toStdString();
    EXPECT_EQ(plan.chkmode, int(LocalCheck::ByUrl));
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT chkmode FROM plan WHERE id=") + ids[3]),
              QStringLiteral("0"));
}

// Escape, the close box and 取消 all ask when something is unsaved: 保存 writes and
// closes, 放弃 closes and writes nothing, 取消 stays with the edit. A rename in the tree
// is an edit like any other.
TEST_F(EditorFrameTest, ClosingWithUnsavedEditsAsksFirst)
{
    using Choice = Prompts::UnsavedChoice;
    enum class Way
    {
        Escape,
        CloseBox,
        CancelButton
    };
    const struct
    {
        Way way;
        Choice answer;
    } cases[] = {
        {Way::Escape, Choice::Save},          {Way::CloseBox, Choice::Discard},
        {Way::CancelButton, Choice::Cancel},  {Way::CloseBox, Choice::Save},
        {Way::CancelButton, Choice::Discard}, {Way::Escape, Choice::Cancel},
    };
    const QString question = QStringLiteral("所做的修改尚未保存，是否保存？");
    for (const EditorKind& kind : kKinds) {
        QVariantMap row = kind.valid;
        row[QStringLiteral("name")] = QStringLiteral("旧名");
        row[QStringLiteral("g_id")] = kind.group;
        const QString id = QString::number(folder.insert(QLatin1String(kind.table), row));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " way " + std::to_string(int(c.way)) + " answer " +
                         std::to_string(int(c.answer)));
            folder.exec(
                QStringLiteral("UPDATE %1 SET name='旧名' WHERE id=%2").arg(QLatin1String(kind.table), id));
            std::unique_ptr<EditorFrame> editor = kind.open(folder.db(), &settings);
            ASSERT_TRUE(editor);
            // Untouched, every way out closes without a question.
            prompts.shown.clear();
            QTest::keyClick(editor.get(), Qt::Key_Escape);
            EXPECT_FALSE(editor->isVisible());
            EXPECT_TRUE(prompts.shown.isEmpty());

            editor = kind.open(folder.db(), &settings);
            ASSERT_TRUE(editor->tree()->selectRow(id));
            editor->tree()->rowItem(id)->setText(0, QStringLiteral("新名"));
            prompts.shown.clear();
            prompts.unsavedAnswers = {c.answer};
            switch (c.way) {
            case Way::Escape:
                QTest::keyClick(editor.get(), Qt::Key_Escape);
                break;
            case Way::CloseBox:
                editor->close();
                break;
            case Way::CancelButton:
                test::FindControl<QPushButton>(editor.get(), "Btn_cancel")->click();
                break;
            }
            EXPECT_EQ(prompts.shown.count(question), 1);
            EXPECT_EQ(editor->isVisible(), c.answer == Choice::Cancel)
                << prompts.shown.join(u'|').toStdString();
            EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT name FROM %1 WHERE id=%2")
                                                   .arg(QLatin1String(kind.table), id)),
                      c.answer == Choice::Save ? QStringLiteral("新名") : QStringLiteral("旧名"));
            if (editor->isVisible()) {
                // 取消 kept the window and the rename, still unsaved.
                EXPECT_TRUE(editor->hasUnsavedChanges());
                EXPECT_EQ(editor->tree()->rowItem(id)->text(0), QStringLiteral("新名"));
                prompts.unsavedAnswers = {Choice::Discard};
                editor->reject();
                EXPECT_FALSE(editor->isVisible());
            }
        }
    }
}

// A save the database refuses is reported with its reason, and nothing is lost: the
// window stays with the edit, which a later save writes.
TEST_F(EditorFrameTest, RefusedSaveIsShownAndKeepsTheEdit)
{
    for (const EditorKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        QVariantMap row = kind.valid;
        row[QStringLiteral("name")] = QStringLiteral("旧名");
        row[QStringLiteral("g_id")] = kind.group;
        const QString id = QString::number(folder.insert(QLatin1String(kind.table), row));
        std::unique_ptr<EditorFrame> editor = kind.open(folder.db(), &settings);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->tree()->selectRow(id));
        editor->tree()->rowItem(id)->setText(0, QStringLiteral("新名"));

        folder.setReadOnly(true);
        prompts.shown.clear();
        test::FindControl<QPushButton>(editor.get(), "Btn_ok")->click();
        folder.setReadOnly(false);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown.first().startsWith(QStringLiteral("保存失败：")));
        EXPECT_GT(prompts.shown.first().size(), 8) << "the database's reason is missing";
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->hasUnsavedChanges());

        test::FindControl<QPushButton>(editor.get(), "Btn_ok")->click();
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(
            test::QueryValue(
                folder, QStringLiteral("SELECT name FROM %1 WHERE id=%2").arg(QLatin1String(kind.table), id)),
            QStringLiteral("新名"));
    }
}
