// The intermediate rule editor's behaviour: showing a rule, the separator check, saving,
// closing, the watermark controls and the word list and rule files.
#include "base/runstate.h"
#include "config/frm_io.h"
#include "config/frm_pz_mg.h"
#include "config/frm_pz_mg_parts.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "storage/grouprows.h"
#include "storage/ruletext.h"
#include "storage/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTimer>

namespace mossgrove {

namespace {

const QString kSeparatorProblem = QStringLiteral("此处必须填写数字、字母或英文符号");
const QString kTextFiles = QStringLiteral("文本文件 (*.txt);;所有文件 (*)");
const QString kPictures = QStringLiteral("图片文件 (*.png *.gif *.jpg *.jpeg *.bmp);;所有文件 (*)");
constexpr int kCentre = 5; // "正中"

} // namespace

QVariant TFrm_pz_mg::storedValue(const char* name) const
{
    return m_row >= 0 ? m_model->data(m_model->index(m_row, column(name)), Qt::EditRole) : QVariant();
}

void TFrm_pz_mg::setColumn(const char* name, const QVariant& value)
{
    if (m_row < 0)
        return;
    const QModelIndex index = m_model->index(m_row, column(name));
    if (m_model->data(index, Qt::EditRole) != value)
        m_model->setData(index, value);
}

bool TFrm_pz_mg::initialise()
{
    m_model->setTable(QStringLiteral("rule_key"));
    m_model->setSort(m_model->fieldIndex(QStringLiteral("g_id")), Qt::AscendingOrder);
    if (!m_model->select()) {
        Inform(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        return false;
    }
    const std::pair<QWidget*, const char*> mappings[] = {
        {m_keyTitle, "key_title"},
        {m_keyContent, "key_content"},
        {m_mgTitle, "mg_title"},
        {m_mgContent, "mg_content"},
        {m_synword, "synword"},
        {m_usenum, "usenum"},
        {m_psortlevel, "psortlevel"},
        {m_imgmark, "imgmark"},
        {m_logoFile, "imgmarkfilename"},
        {m_logow, "logow"},
        {m_logoh, "logoh"},
    };
    for (const auto& [control, name] : mappings)
        map(control, name);
    bindColumns();

    connect(m_tree, &GroupTree::rowSelected, this, &TFrm_pz_mg::showRow);
    connect(m_tree, &GroupTree::aboutToReload, this, [this] {
        tidyLists();
        commitCurrent();
        m_row = -1; // the model is read again; the row is found anew
    });
    connect(m_tree, &GroupTree::rowAdded, this, [this](const QString&) { markChanged(); });
    connect(m_tree, &GroupTree::rowChanged, this, [this](const QString& id) {
        if (id == m_ruleId)
            m_name->setText(storedValue("name").toString());
        markChanged();
    });
    connect(m_tree, &GroupTree::rowDeleted, this, [this](const QString& id) {
        if (id == m_ruleId) {
            m_ruleId.clear();
            m_row = -1;
        }
        markChanged();
    });
    m_tree->load(QString::number(m_ctx.settings->base.recmg));
    m_apply->setEnabled(false);
    return true;
}

void TFrm_pz_mg::bindControls()
{
    watch(m_wordsplit); // stored by commitCurrent once it passes its check
    connect(m_synword, &QPlainTextEdit::textChanged, this, [this] {
        m_wordCount->setText(QStringLiteral("共计：") +
                             QString::number(ListLineCount(m_synword->toPlainText())));
    });
    connect(m_wordsplit, &QLineEdit::textEdited, this, [this] { m_separatorWarned = false; });
    connect(m_wordsplit, &SeparatorEdit::left, this, &TFrm_pz_mg::separatorLeft);
}

bool TFrm_pz_mg::hasOwnUnsavedEdits()
{
    // A separator that cannot be stored yet is an edit all the same.
    const QVariant stored = storedValue("wordsplit");
    return m_row >= 0 && m_wordsplit->text().trimmed() != (stored.isNull() ? QString() : stored.toString());
}

void TFrm_pz_mg::commitShownExtras(int /*row*/)
{
    // The position grid shows the centre and the slider its value for a row without them.
    setColumn("imgwz", m_positions->checkedId());
    setColumn("imgalpha", m_alpha->value());
}

void TFrm_pz_mg::showRow(const QString& ruleId)
{
    if (m_reverting > 0)
        return;
    // A rule whose separator cannot be stored is not left: its text would be lost.
    if (m_row >= 0 && ruleId != m_ruleId && !SeparatorAcceptable(m_wordsplit->text().trimmed())) {
        refuseSelectionChange();
        return;
    }
    commitCurrent();
    m_ruleId = ruleId;
    m_row = m_tree->modelRow(ruleId);
    if (m_row < 0)
        m_ruleId.clear();
    showRule();
}

void TFrm_pz_mg::refuseSelectionChange()
{
    if (!m_separatorWarned) {
        m_separatorWarned = true;
        Inform(this, kSeparatorProblem);
    }
    // The tree is in the middle of changing its current node; it is put back afterwards.
    QTimer::singleShot(0, this, [this] {
        ++m_reverting;
        m_tree->selectRow(m_ruleId);
        --m_reverting;
        m_tabs->setCurrentWidget(m_wordsplit->parentWidget());
        m_wordsplit->setFocus();
    });
}

void TFrm_pz_mg::showRule()
{
    m_showing = true;
    m_details->setEnabled(m_row >= 0);
    if (m_row >= 0) {
        m_mapper->setCurrentIndex(m_row);
        m_name->setText(storedValue("name").toString());
        const QVariant separator = storedValue("wordsplit");
        m_wordsplit->setText(separator.isNull() ? QString() : separator.toString());
        m_separatorWarned = false;
        // Any position not on the grid shows as the centre; nothing is written for it.
        const int position = storedValue("imgwz").toInt();
        m_positions->button(position >= 1 && position <= 9 ? position : kCentre)->setChecked(true);
        m_alpha->setValue(storedValue("imgalpha").toInt());
        m_preview->setAlpha(m_alpha->value());
        m_preview->setImageFile(storedValue("imgmarkfilename").toString());
    } else {
        m_name->clear();
    }
    m_showing = false;
}

void TFrm_pz_mg::commitCurrent()
{
    if (m_row < 0 || m_ruleId.isEmpty())
        return;
    m_mapper->submit();
    // Only a separator that passes the check reaches the table.
    const QString separator = m_wordsplit->text().trimmed();
    const QVariant stored = storedValue("wordsplit");
    if (SeparatorAcceptable(separator) && (stored.isNull() ? QString() : stored.toString()) != separator)
        setColumn("wordsplit", separator);
}

bool TFrm_pz_mg::checkSeparator()
{
    if (m_row < 0)
        return true;
    const QString trimmed = m_wordsplit->text().trimmed();
    if (trimmed != m_wordsplit->text())
        m_wordsplit->setText(trimmed);
    if (SeparatorAcceptable(trimmed))
        return true;
    if (!m_checking) {
        m_checking = true;
        m_separatorWarned = true;
        Inform(this, kSeparatorProblem);
        m_tabs->setCurrentWidget(m_wordsplit->parentWidget());
        m_wordsplit->setFocus();
        m_checking = false;
    }
    return false;
}

void TFrm_pz_mg::separatorLeft()
{
    // Every time the edit is left with a bad text the person is told and brought back.
    if (!m_checking) {
        m_separatorWarned = false;
        checkSeparator();
    }
}

void TFrm_pz_mg::tidyLists()
{
    if (m_row < 0)
        return;
    for (QPlainTextEdit* list : {m_keyTitle, m_mgTitle, m_mgContent}) {
        const QString tidy = StoredToMemo(TidyWordList(list->toPlainText()));
        if (tidy != list->toPlainText())
            list->setPlainText(tidy);
    }
}

bool TFrm_pz_mg::prepareSave()
{
    // The separator check reports every time it fails, also when it was reported before.
    m_separatorWarned = false;
    if (!checkSeparator())
        return false;
    tidyLists();
    commitCurrent();
    // Rules edited before another one was selected are tidied as well.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (const char* name : {"key_title", "mg_title", "mg_content"}) {
            const QModelIndex index = m_model->index(row, column(name));
            if (!m_model->isDirty(index))
                continue;
            const QString tidy = TidyWordList(m_model->data(index, Qt::EditRole).toString());
            if (tidy != m_model->data(index, Qt::EditRole).toString())
                m_model->setData(index, tidy);
        }
    }
    return true;
}

void TFrm_pz_mg::apply()
{
    if (prepareSave())
        submitShown(m_ruleId, m_row);
}

void TFrm_pz_mg::accept()
{
    if (closeWithSave()) {
        m_finished = true;
        QDialog::done(QDialog::Accepted);
    }
}

bool TFrm_pz_mg::closeWithSave()
{
    const QString selected = m_tree->selectedRowId();
    if (!prepareSave() || !submitShown(m_ruleId, m_row))
        return false;
    finishClosing(selected);
    return true;
}

void TFrm_pz_mg::done(int result)
{
    if (m_finished)
        return QDialog::done(result);
    // Closing without 确定 (the edits were discarded or there were none).
    m_finished = true;
    const QString selected = m_tree->selectedRowId();
    m_row = -1;
    m_model->revertAll();
    finishClosing(selected);
    QDialog::done(result);
}

void TFrm_pz_mg::finishClosing(const QString& selectedId)
{
    ProgramSettings& settings = *m_ctx.settings;
    if (!selectedId.isEmpty())
        settings.base.recmg = selectedId.toInt();
    m_closedOn = selectedId;
    SaveLastSelectedRow(m_ctx.db, GroupKind::Key, settings.base.recmg); // a failure only loses the selection
    if (m_ctx.reopenWorkQuery) {
        const QString current = m_ctx.run ? m_ctx.run->currentPlanId : QString();
        m_ctx.reopenWorkQuery(current.isEmpty() ? QStringLiteral("0") : current);
    }
}

void TFrm_pz_mg::positionClicked(int position)
{
    if (m_showing || m_row < 0)
        return;
    setColumn("imgwz", position);
    markChanged();
}

void TFrm_pz_mg::alphaMoved(int alpha)
{
    m_preview->setAlpha(alpha);
    if (m_showing || m_row < 0)
        return;
    setColumn("imgalpha", alpha);
    markChanged();
}

void TFrm_pz_mg::browseLogo()
{
    if (m_row < 0)
        return;
    const QString file =
        UiPrompts().openFileName(this, QStringLiteral("水印标志图片"), m_logoFile->text(), kPictures);
    // Cancelling the dialog keeps the logo the rule has.
    if (file.isEmpty())
        return;
    m_logoFile->setText(file);
    setColumn("imgmarkfilename", file);
    m_preview->setImageFile(file);
    m_alpha->setValue(255);
    markChanged();
}

void TFrm_pz_mg::importWords()
{
    const QString path = UiPrompts().openFileName(this, QStringLiteral("导入词表"), QString(), kTextFiles);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (const std::optional<QString> text = ReadRuleFile(path))
        m_synword->setPlainText(StoredToMemo(*text));
}

void TFrm_pz_mg::exportWords()
{
    const QString path = UiPrompts().saveFileName(this, QStringLiteral("导出词表"),
                                                  QStringLiteral("伪原创词表.txt"), kTextFiles);
    if (!path.isEmpty())
        WriteRuleFile(path, MemoToStored(m_synword->toPlainText())); // errors are ignored
}

void TFrm_pz_mg::exportRule()
{
    if (m_row < 0 || m_tree->selectedRowId().isEmpty())
        return;
    commitCurrent();
    ShowRuleExport(this, m_ctx.db, RuleKind::Intermediate, m_model->record(m_row));
}

void TFrm_pz_mg::importRule()
{
    const QString groupId = m_tree->selectedGroupId();
    if (!m_tree->currentItem() || groupId.isEmpty()) {
        Inform(this, QStringLiteral("请选择方案组"));
        return;
    }
    // The rule list is read again after the import, and an imported rule may replace the
    // one being edited: what was edited is written first.
    if (!prepareSave() || !submitShown(m_ruleId, m_row))
        return;
    const std::optional<RuleImportResult> imported =
        ImportRuleWithWindow(this, m_ctx.db, RuleKind::Intermediate, groupId.toInt());
    if (!imported)
        return;
    m_row = -1;
    m_ruleId.clear();
    m_model->select();
    m_tree->load(QString::number(imported->ruleId));
    m_tree->renameSelected();
    m_apply->setEnabled(false);
}

} // namespace mossgrove
