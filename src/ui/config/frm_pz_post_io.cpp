// The publishing rule editor's tree menu, rule and parameter import and export, and the
// login cookies.
#include "config/frm_io.h"
#include "config/frm_pz_post.h"
#include "config/frm_pz_post_fields.h"
#include "config/frm_pz_post_grid.h"
#include "config/grouptree.h"
#include "config/loginbrowser.h"
#include "config/presetrules.h"
#include "config/prompts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlTableModel>

namespace mossgrove {

void TFrm_pz_post::buildTreeActions()
{
    // A null text marks a separator. Its keys and action stay empty.
    struct Item
    {
        const char* text;
        QKeySequence keys;
        std::function<void()> run;
    };
    const Item items[] = {
        {"添加规则", QKeySequence(Qt::ALT | Qt::Key_I), [this] { m_tree->addRow(); }},
        {"复制规则", QKeySequence(Qt::ALT | Qt::Key_C), [this] { m_tree->copyRow(); }},
        {"添加组", QKeySequence(Qt::ALT | Qt::Key_G), [this] { m_tree->addGroup(); }},
        {nullptr, {}, {}},
        {"展开全部", QKeySequence(Qt::ALT | Qt::Key_E), [this] { m_tree->expandAll(); }},
        {"折叠全部", QKeySequence(Qt::ALT | Qt::Key_L), [this] { m_tree->collapseAll(); }},
        {nullptr, {}, {}},
        {"重命名", QKeySequence(Qt::ALT | Qt::Key_R), [this] { m_tree->renameSelected(); }},
        {"删除", QKeySequence(Qt::ALT | Qt::Key_Delete),
         [this] {
             // Deletes only with a current node and after the user confirms.
             if (m_tree->currentItem() && AskYesNo(this, QStringLiteral("是否要删除？")))
                 m_tree->deleteNode();
         }},
        {nullptr, {}, {}},
        {"导入...", QKeySequence(Qt::ALT | Qt::Key_N), [this] { importRule(); }},
        {"从WordPress模板新建", {}, [this] { importRule(true); }},
        {"导出...", QKeySequence(Qt::ALT | Qt::Key_O), [this] { exportRule(); }},
    };
    QList<QAction*> actions;
    for (const Item& item : items) {
        auto* action = new QAction(m_tree);
        if (!item.text) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromUtf8(item.text));
            action->setShortcut(item.keys);
            // The shortcuts act only while the tree has focus.
            action->setShortcutContext(Qt::WidgetShortcut);
            connect(action, &QAction::triggered, this, item.run);
        }
        actions << action;
    }
    // Added to the tree so the shortcuts work. The same list fills the context menu.
    m_tree->addActions(actions);
    // The tree's own menu is replaced by the one with the import and export entries.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this, actions](const QPoint& pos) {
        // A right-click on an item makes it current first, so the menu acts on that item. A click
        // on empty space keeps the current one.
        if (QTreeWidgetItem* item = m_tree->itemAt(pos))
            m_tree->setCurrentItem(item);
        QMenu menu(this);
        menu.addActions(actions);
        menu.exec(m_tree->viewport()->mapToGlobal(pos));
    });
}

void TFrm_pz_post::exportRule()
{
    const QString id = m_tree->selectedRowId();
    if (id.isEmpty())
        return; // only a rule, not a group, has a rule text
    // Pending control edits reach the record before it is exported.
    commitCurrent();
    // A rule id with no model row (-1) exports nothing.
    const int row = m_tree->modelRow(id);
    if (row >= 0)
        ShowRuleExport(this, m_ctx.db, RuleKind::Publishing, m_model->record(row));
}

void TFrm_pz_post::importRule(bool wordpress)
{
    const QString group = m_tree->selectedGroupId();
    if (!m_tree->currentItem() || group.isEmpty()) {
        Inform(this, QStringLiteral("请选择方案组"));
        return;
    }
    // The text may overwrite the rule being edited: what is pending is written first,
    // and the controls are read from the table again afterwards.
    commitCurrent();
    // An import does not start while the pending rule fails its check.
    if (!submitChecked())
        return;
    const std::optional<RuleImportResult> imported =
        wordpress ? ImportWordPressRule(this, m_ctx.db, group.toInt())
                  : ImportRuleWithWindow(this, m_ctx.db, RuleKind::Publishing, group.toInt());
    // The table is reread and the current rule forgotten, so the controls load again from the
    // table when the tree reselects.
    m_model->select();
    m_ruleId.clear();
    m_row = -1;
    // Selects the imported rule, or the previously selected one when nothing was imported.
    const QString select = imported ? QString::number(imported->ruleId) : m_tree->selectedRowId();
    m_tree->load(select);
    if (imported) {
        markChanged();
        // A new rule opens for renaming at once.
        m_tree->renameSelected();
    }
}

void TFrm_pz_post::exportParams()
{
    // Text still being typed in a cell goes into the export.
    m_grid->commitOpenEditor();
    ShowExportText(this, RuleIoMode::ParamsExport, ParamValuesExportText(m_grid->rows()));
}

void TFrm_pz_post::importParams()
{
    // Needs a loaded rule (m_row of 0 or more).
    if (m_row < 0)
        return;
    const std::optional<QList<ParamValue>> rows = ImportParamValuesWithWindow(this);
    if (!rows)
        return;
    QList<ParamValue> named;
    for (const ParamValue& row : *rows) {
        // Rows without a name are dropped, as a nameless row fails check.
        if (!row.name.isEmpty())
            named << row;
    }
    m_grid->appendRows(named);
}

void TFrm_pz_post::getLoginCookies()
{
    // Cookies go in through SetMemoText, so their CR LF shows as plain line breaks, and the rule
    // is marked changed.
    if (const std::optional<QString> cookies = AskLoginCookies(this, m_postaddurl->text())) {
        SetMemoText(m_postcookies, *cookies);
        markChanged();
    }
}

} // namespace mossgrove
