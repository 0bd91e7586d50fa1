/*
 * Edits a rule's tidy groups: the list of group names from zhengliname, and the selected group's
 * find/replacement pairs from its named block in zhengliitem, shown in a two-column grid.
 * `showGroup` parses the stored block into the grid and `gridRows` plus `RulesText` turn the grid
 * back into text. `saveGroup`, `deleteGroup`, `copyGroup` and `importGroup` write both row fields
 * together so the name list and the blocks stay in step. `m_showing` marks updates made by the
 * code itself, so loading a group neither re-enters `showGroup` nor enables the save button.
 */
#include "config/cjtidypage.h"

#include "config/cjtestsource.h"
#include "config/frm_io.h"
#include "config/prompts.h"
#include "config/tageditor.h"
#include "engine/collect/ruletest.h"
#include "rules/blocks.h"
#include "rules/tidy.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRuleSep = QStringLiteral("<%~%>");
const QString kFindSep = QStringLiteral("<%=%>");

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

CjTidyPage::CjTidyPage(CjRow* row, RuleTestRunner runner, QWidget* parent) : QWidget(parent), m_row(row)
{
    m_groups = new QListWidget(this);
    m_groups->setObjectName(QStringLiteral("LB_zl"));
    connect(m_groups, &QListWidget::currentRowChanged, this, &CjTidyPage::showGroup);
    auto* left = new QWidget(this);
    auto* leftLayout = new QGridLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("整理组"), left), 0, 0, 1, 3);
    leftLayout->addWidget(m_groups, 1, 0, 1, 3);
    // Each entry gives a button's object name, caption and slot; the loop below builds and
    // connects them in this order.
    const struct
    {
        const char* name;
        const char* text;
        void (CjTidyPage::*slot)();
    } actions[] = {
        {"Btn_zladd", "增加", &CjTidyPage::addGroup},
        {"Btn_zlcopy", "复制", &CjTidyPage::copyGroup},
        {"Btn_zlimport", "导入", &CjTidyPage::importGroup},
        {"Btn_zlexport", "导出", &CjTidyPage::exportGroup},
        {"Btn_zldel", "删除", &CjTidyPage::deleteGroup},
        {"Btn_zlsave", "保存", &CjTidyPage::saveGroup},
    };
    int i = 0;
    for (const auto& a : actions) {
        QPushButton* b = button(left, a.name, QString::fromUtf8(a.text));
        connect(b, &QPushButton::clicked, this, a.slot);
        // Three buttons per row starting at grid row 2: for example, i = 4 (删除) goes to row 3,
        // column 1.
        leftLayout->addWidget(b, 2 + i / 3, i % 3);
        // `m_save` is taken from this loop, so it exists before any slot below calls `setEnabled`
        // on it.
        if (QLatin1String(a.name) == QLatin1String("Btn_zlsave"))
            m_save = b;
        ++i;
    }

    auto* right = new QWidget(this);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    m_name = new QLineEdit(right);
    m_name->setObjectName(QStringLiteral("E_zlname"));
    // `textEdited` fires only for typing, not for `setText` in `showGroup`, so loading a group
    // leaves save disabled.
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_save->setEnabled(true); });
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("整理组名称:"), right));
    nameRow->addWidget(m_name, 1);
    auto* presets = new QToolButton(right);
    presets->setObjectName(QStringLiteral("Btn_zlpreset"));
    presets->setText(QStringLiteral("预设规则"));
    presets->setPopupMode(QToolButton::InstantPopup);
    auto* presetMenu = new QMenu(presets);
    for (const TidyPreset& preset : TidyPresets()) {
        connect(presetMenu->addAction(preset.name), &QAction::triggered, this,
                [this, finds = preset.finds] { addRows(finds); });
    }
    presets->setMenu(presetMenu);
    auto* addRow = button(right, "Btn_zlrowadd", QStringLiteral("添加规则"));
    auto* delRow = button(right, "Btn_zlrowdel", QStringLiteral("删除规则"));
    // Adds one row with an empty find text; `saveGroup` refuses to store it until a find text is
    // entered.
    connect(addRow, &QPushButton::clicked, this, [this] { addRows({QString()}); });
    connect(delRow, &QPushButton::clicked, this, [this] {
        if (m_grid->currentRow() >= 0) {
            m_grid->removeRow(m_grid->currentRow());
            m_save->setEnabled(true);
        }
    });
    nameRow->addWidget(presets);
    nameRow->addWidget(addRow);
    nameRow->addWidget(delRow);
    layout->addLayout(nameRow);

    m_grid = new QTableWidget(0, 2, right);
    m_grid->setObjectName(QStringLiteral("SG_zl"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("规则"), QStringLiteral("替换值")});
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &CjTidyPage::editCell);
    // `setItem` calls in `showGroup` also emit `cellChanged`, which is why the flag is checked
    // here.
    connect(m_grid, &QTableWidget::cellChanged, this, [this] {
        if (!m_showing)
            m_save->setEnabled(true);
    });
    layout->addWidget(m_grid, 2);

    m_data = MemoEdit(right, QStringLiteral("M_zltest"), 4);
    m_data->setPlaceholderText(
        QStringLiteral("请在此粘贴需要进行整理的测试数据（默认为刚抓取的网页源代码）"));
    // The test data box is filled with each fetched page unless the person has typed their own
    // text there.
    CjTestSource::of(this)->follow(m_data);
    auto* test = button(right, "Btn_testzl", QStringLiteral("单击测试本规则"));
    connect(test, &QPushButton::clicked, this, [this, runner] {
        // The test runs the grid as it stands, saved or not.
        const QString group = m_name->text().trimmed();
        const QString body = RulesText(gridRows());
        const QString data = ToCrLf(m_data->toPlainText());
        const bool selected = m_groups->currentItem() != nullptr;
        runner([group, body, data, selected](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
            // Only with a selected group and a non-empty name is the unsaved grid put into the
            // test's copy of the rule, under the typed name; a name not yet listed is appended to
            // zhengliname so the test can find the group.
            if (selected && !group.isEmpty()) {
                rule.zhengliitem = SetNamedBlock(rule.zhengliitem, group, body);
                if (!ListLines(rule.zhengliname).contains(group))
                    rule.zhengliname = (rule.zhengliname.trimmed() + kCrLf + group).trimmed();
            }
            return TestTidyGroup(ctx, rule, selected ? group : QString(), data, out);
        });
    });
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(new QLabel(QStringLiteral("测试数据:"), right));
    testRow->addStretch(1);
    testRow->addWidget(test);
    layout->addLayout(testRow);
    layout->addWidget(m_data, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 500});
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(splitter);
}

QString CjTidyPage::RulesText(const QList<QPair<QString, QString>>& rows)
{
    // The text starts with the rule separator and every rule ends with one, so each stored rule
    // sits between two separators. Rows (a, b) and (A, B) give "<%~%>a<%=%>b<%~%>": the second row
    // matches case-insensitively and is skipped. No rows give just the separator.
    QString text = kRuleSep;
    for (const auto& [find, replacement] : rows) {
        const QString rule = find + kFindSep + replacement + kRuleSep;
        if (!text.contains(kRuleSep + rule, Qt::CaseInsensitive))
            text += rule;
    }
    return text;
}

QStringList CjTidyPage::groupNames() const
{
    QStringList names;
    for (int i = 0; i < m_groups->count(); ++i)
        names << m_groups->item(i)->text();
    return names;
}

QString CjTidyPage::currentGroup() const
{
    return m_groups->currentItem() ? m_groups->currentItem()->text() : QString();
}

void CjTidyPage::selectGroup(const QString& name)
{
    const QList<QListWidgetItem*> found = m_groups->findItems(name, Qt::MatchExactly);
    // A name not in the list selects the first group, or nothing when the list is empty.
    m_groups->setCurrentRow(found.isEmpty() ? (m_groups->count() ? 0 : -1) : m_groups->row(found.first()));
    showGroup();
}

void CjTidyPage::reload()
{
    const QString selected = currentGroup();
    // Clearing and refilling the list emits `currentRowChanged`; the flag keeps `showGroup` from
    // running on those partial states, and `selectGroup` then shows the chosen group once.
    m_showing = true;
    m_groups->clear();
    m_groups->addItems(ListLines(m_row->text("zhengliname")));
    m_showing = false;
    selectGroup(selected);
}

void CjTidyPage::showGroup()
{
    if (m_showing)
        return;
    m_showing = true;
    const QString group = currentGroup();
    m_name->setText(group);
    m_grid->setRowCount(0);
    QString body = ExtractBlock(group, m_row->text("zhengliitem")).trimmed();
    // Line breaks inside the block are held as a marker while it is split on the rule separator
    // and restored in each piece, so a multi-line find or replacement keeps its line breaks.
    body.replace(kCrLf, QStringLiteral("<%br%>"), Qt::CaseInsensitive);
    for (QString piece : body.split(kRuleSep, Qt::SkipEmptyParts)) {
        const qsizetype at = piece.indexOf(kFindSep);
        // A piece with no find separator, such as stray text between two rule separators, is
        // dropped.
        if (at < 0)
            continue;
        piece.replace(QStringLiteral("<%br%>"), kCrLf, Qt::CaseInsensitive);
        const int r = m_grid->rowCount();
        m_grid->insertRow(r);
        // The first find separator splits the piece, so any later separator stays inside the
        // replacement cell.
        const qsizetype sepAt = piece.indexOf(kFindSep);
        m_grid->setItem(r, 0, new QTableWidgetItem(piece.left(sepAt)));
        m_grid->setItem(r, 1, new QTableWidgetItem(piece.mid(sepAt + kFindSep.size())));
    }
    // The grid now matches what is stored, so there is nothing to save.
    m_save->setEnabled(false);
    m_showing = false;
}

QList<QPair<QString, QString>> CjTidyPage::gridRows() const
{
    QList<QPair<QString, QString>> rows;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const auto cell = [&](int c) {
            // A missing cell reads as empty text; line endings are turned into CRLF for storage,
            // the reverse of the `FromCrLf` used when a cell is edited.
            return m_grid->item(r, c) ? ToCrLf(m_grid->item(r, c)->text()) : QString();
        };
        rows.append({cell(0), cell(1)});
    }
    return rows;
}

void CjTidyPage::addRows(const QStringList& finds)
{
    for (const QString& find : finds) {
        const int r = m_grid->rowCount();
        m_grid->insertRow(r);
        m_grid->setItem(r, 0, new QTableWidgetItem(find));
        m_grid->setItem(r, 1, new QTableWidgetItem(QString()));
    }
    m_save->setEnabled(true);
}

void CjTidyPage::editCell(int row, int column)
{
    QTableWidgetItem* item = m_grid->item(row, column);
    const std::optional<QString> text =
        Tfrm_editor::Edit(this, column == 0 ? 1 : 2, item ? item->text() : QString());
    // Cancelling the editor leaves the cell as it was.
    if (!text)
        return;
    m_grid->setItem(row, column, new QTableWidgetItem(FromCrLf(*text)));
    m_save->setEnabled(true);
}

void CjTidyPage::addGroup()
{
    if (!m_row->valid())
        return;
    const QStringList names = groupNames();
    // The smallest unused number is taken: with 新整理组1 and 新整理组2 listed, the new group is 新整理组3.
    int n = 1;
    while (names.contains(QStringLiteral("新整理组%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("新整理组%1").arg(n);
    // Only the list has the new name; the row fields are written when the group is saved.
    m_groups->addItem(name); // stored when saved
    selectGroup(name);
    m_save->setEnabled(true);
}

void CjTidyPage::saveGroup()
{
    const QString old = currentGroup();
    // Saving needs a selected group, since its old name locates the block to replace.
    if (!m_row->valid() || old.isEmpty())
        return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        Inform(this, QStringLiteral("整理组名称不能为空"));
        return;
    }
    for (int i = 0; i < m_groups->count(); ++i) {
        // The selected group itself is skipped, so saving under an unchanged name is allowed.
        if (i != m_groups->currentRow() && m_groups->item(i)->text() == name) {
            Inform(this, QStringLiteral("整理组名称重复，请修改"));
            return;
        }
    }
    const QList<QPair<QString, QString>> rows = gridRows();
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).first.isEmpty()) {
            // Rules are numbered from 1 in the message, matching the grid as the person sees it.
            Inform(this, QStringLiteral("规则不能为空，请修改第%1条替换规则").arg(r + 1));
            return;
        }
    }
    m_groups->currentItem()->setText(name);
    // Both the old and the new name's blocks are removed before the group's block is appended, so
    // a rename leaves no stale block and the name ends up with exactly one block.
    QString items = RemoveNamedBlock(RemoveNamedBlock(m_row->text("zhengliitem"), old), name);
    items = (items.isEmpty() ? QString() : items + kCrLf) + QStringLiteral("<@") + name +
            QStringLiteral("@>") + RulesText(rows) + QStringLiteral("<@/") + name + QStringLiteral("@>");
    // The name list is rebuilt from the list widget, so a rename keeps the group's place in the
    // order.
    m_row->setText("zhengliname", groupNames().join(kCrLf).trimmed());
    m_row->setText("zhengliitem", items);
    m_save->setEnabled(false);
}

void CjTidyPage::deleteGroup()
{
    const QString group = currentGroup();
    if (group.isEmpty()) {
        Inform(this, QStringLiteral("没有选择要删除的整理组"));
        return;
    }
    // The name list is rebuilt after the item is taken, so it leaves out the deleted group;
    // `showGroup` then shows whatever is selected now, or an empty grid when no group is left.
    delete m_groups->takeItem(m_groups->currentRow());
    m_row->setText("zhengliitem", RemoveNamedBlock(m_row->text("zhengliitem"), group));
    m_row->setText("zhengliname", groupNames().join(kCrLf).trimmed());
    showGroup();
}

void CjTidyPage::copyGroup()
{
    const QString group = currentGroup();
    if (group.isEmpty()) {
        Inform(this, QStringLiteral("没有选择要复制的整理组"));
        return;
    }
    const QStringList names = groupNames();
    QString name = QStringLiteral("复制于") + group;
    // If 复制于X is taken, the candidates are 复制于X1, 复制于X2 and so on, until one is free.
    for (int n = 1; names.contains(name); ++n)
        name = QStringLiteral("复制于") + group + QString::number(n);
    // The copy comes from the stored block, so unsaved grid edits of the source group are not
    // copied.
    const QString body = ExtractBlock(group, m_row->text("zhengliitem"));
    m_groups->addItem(name);
    const QString items = m_row->text("zhengliitem");
    m_row->setText("zhengliitem", (items.isEmpty() ? QString() : items + kCrLf) + QStringLiteral("<@") +
                                      name + QStringLiteral("@>") + body + QStringLiteral("<@/") + name +
                                      QStringLiteral("@>"));
    m_row->setText("zhengliname", groupNames().join(kCrLf).trimmed());
    selectGroup(name);
}

void CjTidyPage::exportGroup()
{
    const QString group = currentGroup();
    if (group.isEmpty()) {
        Inform(this, QStringLiteral("没有选择要导出的整理组"));
        return;
    }
    // The export also reads the stored block, not the grid.
    ShowExportText(this, RuleIoMode::TidyExport, TidyGroupExportText(m_row->text("zhengliitem"), group));
}

void CjTidyPage::importGroup()
{
    if (!m_row->valid())
        return;
    const std::optional<TidyGroupImport> imported =
        ImportTidyGroupWithWindow(this, groupNames().join(kCrLf), m_row->text("zhengliitem"));
    if (!imported)
        return;
    // The import returns both fields whole; they replace the row's values and the list is rebuilt
    // from the new names.
    m_row->setText("zhengliname", imported->zhengliname);
    m_row->setText("zhengliitem", imported->zhengliitem);
    m_showing = true;
    m_groups->clear();
    m_groups->addItems(ListLines(imported->zhengliname));
    m_showing = false;
    selectGroup(imported->group);
}

} // namespace mossgrove
