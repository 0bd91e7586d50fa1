/*
 * Builds the collection rule editor dialog: a rule tree with export and import in its context
 * menu, and eight tabs of rule columns bound to a table model. Selecting a rule commits the
 * previous rule's controls, then attaches the shared CjRow to the new row; the items, pages and
 * tidy pages hold its address. Switching tabs also commits, then refreshes the tabs that list
 * item, page or group names. Closing runs once, and any result but accept reverts the model before
 * finishClosing. OpenCollectionRuleEditor runs the dialog modally and returns the rule selected
 * when it closed.
 */
#include "config/frm_pz_cj.h"

#include "config/cjitemspage.h"
#include "config/cjpagespage.h"
#include "config/cjtidypage.h"
#include "config/editorframe.h"
#include "config/frm_info.h"
#include "config/grouptree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDataWidgetMapper>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QSqlTableModel>
#include <QTabWidget>

namespace mossgrove {

namespace {

// The rule tree with the editor's two extra items, export and import of rule texts.
class CjGroupTree : public GroupTree
{
public:
    // The export and import callbacks are stored here and run by the menu's last two items.
    CjGroupTree(QWidget* parent, std::function<void()> exportRule, std::function<void()> importRule)
        : GroupTree(GroupKind::Cj, parent), m_export(std::move(exportRule)), m_import(std::move(importRule))
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // A right-click first selects the item under the cursor, mapping the position into
        // viewport coordinates as itemAt expects, so the menu acts on that item. On empty space
        // the previous selection stays.
        if (QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, event->pos())))
            setCurrentItem(item);
        QMenu menu(this);
        connect(menu.addAction(QStringLiteral("添加组")), &QAction::triggered, this, [this] { addGroup(); });
        connect(menu.addAction(QStringLiteral("添加规则")), &QAction::triggered, this, [this] { addRow(); });
        connect(menu.addAction(QStringLiteral("复制规则")), &QAction::triggered, this, [this] { copyRow(); });
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("重命名")), &QAction::triggered, this,
                &GroupTree::renameSelected);
        connect(menu.addAction(QStringLiteral("删除")), &QAction::triggered, this, [this] { deleteNode(); });
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("展开全部")), &QAction::triggered, this,
                &QTreeWidget::expandAll);
        connect(menu.addAction(QStringLiteral("折叠全部")), &QAction::triggered, this,
                &QTreeWidget::collapseAll);
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("导出...")), &QAction::triggered, this, m_export);
        connect(menu.addAction(QStringLiteral("导入...")), &QAction::triggered, this, m_import);
        menu.exec(event->globalPos());
    }

private:
    std::function<void()> m_export;
    std::function<void()> m_import;
};

} // namespace

TFrm_pz_cj::TFrm_pz_cj(CollectionEditorContext context, QWidget* parent)
    : EditorFrame(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("Frm_pz_cj"));
    setWindowTitle(QStringLiteral("采集配置"));
    setModal(true);

    setUpModel(m_ctx.db, new CjFieldDelegate);
    setUpTree(new CjGroupTree(
                  this, [this] { exportRule(); }, [this] { importRule(); }),
              QStringLiteral("T_cj"), m_ctx.db);
    m_tree->setRowMenuTexts(QStringLiteral("添加规则"), QStringLiteral("复制规则"));
    // The rule texts are reached from buttons as well as from the tree's menu.
    auto* importButton = new QPushButton(QStringLiteral("导入..."), this);
    importButton->setObjectName(QStringLiteral("Btn_import"));
    connect(importButton, &QPushButton::clicked, this, &TFrm_pz_cj::importRule);
    auto* exportButton = new QPushButton(QStringLiteral("导出..."), this);
    exportButton->setObjectName(QStringLiteral("Btn_export"));
    connect(exportButton, &QPushButton::clicked, this, &TFrm_pz_cj::exportRule);
    auto* left = MakeTreePane(
        this, m_tree, QStringLiteral("在上方单击鼠标右键操作更多"),
        {MakeNewRowButton(this, m_tree, QStringLiteral("新建规则")), importButton, exportButton});
    // The wizard has a row of its own under the tree's buttons.
    auto* wizardButton = new QPushButton(QStringLiteral("新建规则向导"), this);
    wizardButton->setObjectName(QStringLiteral("Btn_wizard"));
    wizardButton->setAutoDefault(false);
    connect(wizardButton, &QPushButton::clicked, this, &TFrm_pz_cj::openRuleWizard);
    left->layout()->addWidget(wizardButton);

    // The three pages share one runner, so each of their tests goes through runTest. Each page
    // gets the address of m_row and sees the row that showRow attached last.
    const RuleTestRunner runner = [this](const RuleTestCall& call) { runTest(call); };
    m_items = new CjItemsPage(&m_row, runner, this);
    m_pages = new CjPagesPage(&m_row, runner, this);
    m_tidy = new CjTidyPage(&m_row, runner, this);

    const EditorHeader header = MakeEditorHeader(this, QStringLiteral("PC_cj"));
    m_name = header.name;
    m_tabs = header.tabs;
    m_tabs->addTab(buildBasicPage(), QStringLiteral("基本设置"));
    m_tabs->addTab(buildListPage(), QStringLiteral("列表设置"));
    m_tabs->addTab(m_items, QStringLiteral("数据项"));
    m_tabs->addTab(m_pages, QStringLiteral("采集页"));
    m_tabs->addTab(buildPaginationPage(), QStringLiteral("数据分页"));
    m_tabs->addTab(buildDownloadPage(), QStringLiteral("文件下载"));
    m_tabs->addTab(m_tidy, QStringLiteral("数据整理"));
    m_tabs->addTab(buildLoginPage(), QStringLiteral("登录设置"));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int page) {
        // Tab changes made while a row is being shown are ignored. Otherwise the shown controls
        // are committed first, so the reloaded lists include what was just typed.
        if (m_showing)
            return;
        commitCurrent();
        // The pages that list item, page or group names show the row as it is now.
        if (page == ItemsPage)
            m_items->reload();
        else if (page == PagesPage)
            m_pages->reload();
        else if (page == PaginationPage)
            refreshPageNames();
    });

    m_details = MakeDetailsPane(this, header);

    auto* splitter = MakeEditorSplitter(this, left, m_details, {200, 760});
    const EditorButtons buttons = MakeEditorButtons(this, true);
    setButtons(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TFrm_pz_cj::accept);
    connect(m_apply, &QPushButton::clicked, this, &TFrm_pz_cj::apply);
    connect(m_cancel, &QPushButton::clicked, this, &TFrm_pz_cj::reject);

    LayOutEditor(this, splitter, buttons.row);
    resize(1000, 640);
}

TFrm_pz_cj::~TFrm_pz_cj() = default;

void TFrm_pz_cj::showRow(const QString& ruleId)
{
    commitCurrent();
    m_showing = true;
    m_ruleId = ruleId;
    const int row = m_tree->modelRow(ruleId);
    if (row < 0)
        m_ruleId.clear();
    // A negative row detaches CjRow, so the pages reload with no rule.
    m_row.attach(m_model, row);
    m_details->setEnabled(row >= 0);
    if (row >= 0) {
        m_mapper->setCurrentIndex(row);
        m_name->setText(m_row.text("name"));
        const QVariant step = m_model->data(m_model->index(row, column("subpagestep")), Qt::EditRole);
        // A NULL subpagestep shows as empty text.
        m_step->setText(step.isNull() ? QString() : step.toString());
    } else {
        m_name->clear();
        m_step->clear();
    }
    // Every dependent page is refreshed while m_showing is still true, so the tab handler skips
    // any tab change this causes.
    refreshPageNames();
    showPaginationMode();
    m_items->reload();
    m_pages->reload();
    m_tidy->reload();
    m_showing = false;
}

// Only blank or numeric step text is stored. Blank text sets NULL unless the column is already
// NULL, and a number is written only when it differs. Example: "  12 " stores 12, "abc" leaves the
// column as it was, and "" over 5 stores NULL.
void TFrm_pz_cj::commitCurrent()
{
    if (!m_row.valid() || m_ruleId.isEmpty())
        return;
    m_mapper->submit();
    // The step is typed as text; the column keeps a number, so only numbers are stored.
    bool number = false;
    const int step = m_step->text().trimmed().toInt(&number);
    const QModelIndex index = m_model->index(m_row.row(), column("subpagestep"));
    if (m_step->text().trimmed().isEmpty() && !index.data(Qt::EditRole).isNull())
        m_model->setData(index, QVariant());
    else if (number && index.data(Qt::EditRole).toString() != QString::number(step))
        m_model->setData(index, step);
}

void TFrm_pz_cj::done(int result)
{
    if (m_finished)
        return QDialog::done(result);
    // m_finished is set before the closing work, so a repeated done goes straight to
    // QDialog::done.
    m_finished = true;
    if (result != QDialog::Accepted) {
        // On any result but accept, CjRow is detached before revertAll, so the pages no longer
        // point at a row being reverted.
        m_row.attach(m_model, -1);
        m_model->revertAll();
    }
    finishClosing();
    if (m_info)
        m_info->close();
    QDialog::done(result);
}

// Returns empty when the rules cannot be read. Otherwise it returns the rule selected on close,
// whichever button closed the dialog.
QString OpenCollectionRuleEditor(QWidget* parent, CollectionEditorContext context)
{
    TFrm_pz_cj editor(std::move(context), parent);
    if (!editor.initialise())
        return {};
    editor.exec();
    return editor.selectedRuleId();
}

} // namespace mossgrove
