/*
 * Shows one page of an article table in a grid and pages through it by id under a filter. Each
 * paging step builds its SQL through the list helpers, and run() keeps that SQL and its values so
 * refresh() and the actions can re-read the same page. The next and previous pages key on the id
 * of the last or first row shown, so they need the model to hold the current page. Actions on
 * selected rows run in one transaction, and emptying the list deletes in batches while the window
 * keeps drawing.
 */
#include "config/articlelistwindow.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "config/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlError>
#include <QTableView>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Rows deleted per statement when a list is emptied; the window stays live in between.
constexpr int kClearBatch = 2000;

QPushButton* pushButton(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

ArticleListWindow::ArticleListWindow(QSqlDatabase db, QList<ArticleListModel::Field> fields,
                                     std::function<void()> onClosed, QWidget* parent)
    : QDialog(parent), m_db(std::move(db)), m_model(new ArticleListModel(std::move(fields), this)),
      m_grid(new QTableView(this)), m_filterRow(new QHBoxLayout), m_actionRow(new QHBoxLayout),
      m_selectAll(new QCheckBox(QStringLiteral("全选"), this)), m_onClosed(std::move(onClosed))
{
    m_grid->setObjectName(QStringLiteral("D_list"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    // Rows are one line high: a title is cut at the cell's end, not wrapped out of sight.
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    // Each row is the font's line height plus 6 pixels of padding.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // The title takes the room the other columns leave.
    QHeaderView* header = m_grid->horizontalHeader();
    const QList<ArticleListModel::Field> shown = m_model->fields();
    for (int column = 0; column < shown.size(); ++column) {
        switch (shown[column]) {
        case ArticleListModel::Title:
            header->setSectionResizeMode(column, QHeaderView::Stretch);
            break;
        case ArticleListModel::Link:
            header->resizeSection(column, 300);
            break;
        case ArticleListModel::PostTime:
            header->resizeSection(column, 160);
            break;
        default:
            header->resizeSection(column, 56);
            break;
        }
    }

    // Captions and handlers pair by index, and the loop below builds exactly five buttons, so a
    // new button needs both arrays and the count extended.
    const std::pair<const char*, QString> paging[] = {{"Btn_first", QStringLiteral("第一页")},
                                                      {"Btn_prev", QStringLiteral("上一页")},
                                                      {"Btn_next", QStringLiteral("下一页")},
                                                      {"Btn_last", QStringLiteral("最后一页")},
                                                      {"Btn_refresh", QStringLiteral("刷新")}};
    const std::function<void()> pagers[] = {[this] { firstPage(); }, [this] { previousPage(); },
                                            [this] { nextPage(); }, [this] { lastPage(); },
                                            [this] { refresh(); }};
    auto* pagingRow = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        QPushButton* b = pushButton(paging[i].second, paging[i].first, this);
        connect(b, &QPushButton::clicked, this, pagers[i]);
        pagingRow->addWidget(b);
    }
    pagingRow->addStretch(1);

    m_selectAll->setObjectName(QStringLiteral("Chk_all"));
    connect(m_selectAll, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_grid->selectAll();
        else
            m_grid->clearSelection();
    });
    // The check box goes in first, so that addAction can insert each action before it and it stays
    // last.
    m_actionRow->addWidget(m_selectAll);
    QPushButton* ok = pushButton(QStringLiteral("确定"), "Btn_ok", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(pagingRow, 1);
    // The filter and action rows have no parent until these layouts take them in, which makes the
    // dialog their owner.
    bottom->addLayout(m_actionRow);
    bottom->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_filterRow);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    resize(900, 600);
}

QPushButton* ArticleListWindow::addAction(const QString& caption, const char* name)
{
    QPushButton* b = pushButton(caption, name, this);
    // Actions stand in the order added, before "全选".
    m_actionRow->insertWidget(m_actionRow->count() - 1, b);
    return b;
}

void ArticleListWindow::fillPlans(QComboBox* box) const
{
    box->addItem(QStringLiteral("全部"), QVariant());
    for (const PlanOption& plan : PlanOptions(m_db))
        box->addItem(plan.name, plan.id);
}

void ArticleListWindow::setFilter(const ListFilter& filter, bool allRows)
{
    m_filter = filter;
    if (!allRows) {
        firstPage();
        return;
    }
    m_page = 1;
    run(ListAllRowsSql(QLatin1String(ArticleListModel::kColumns), m_filter.where), m_filter.values);
}

void ArticleListWindow::run(const QString& sql, QVariantMap values)
{
    // Kept so that refresh and the actions can re-run exactly this page, with its bound ids.
    m_lastSql = sql;
    m_lastValues = values;
    QSqlQuery q(m_db);
    // A failed query is only logged: the model still takes it.
    if (QString error; !RunListQuery(q, sql, values, &error))
        LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    // Set before the query so that the rows are numbered from the start: page 3 of 100 begins at
    // 201.
    m_model->setFirstNumber((m_page - 1) * m_pageSize);
    m_model->setQuery(std::move(q));
    // Read the page to the end, so no statement stays open on the connection.
    while (m_model->canFetchMore())
        m_model->fetchMore();
}

int ArticleListWindow::countRows() const
{
    // Counted afresh on every call, so paging sees rows added or removed since the page was shown.
    return CountListRows(m_db, m_filter);
}

void ArticleListWindow::firstPage()
{
    m_page = 1;
    run(ListFirstPageSql(QLatin1String(ArticleListModel::kColumns), m_filter.where, m_pageSize),
        m_filter.values);
}

void ArticleListWindow::nextPage()
{
    const int count = countRows();
    // Rounded up: 250 rows make 3 pages, and 0 rows make 0.
    const int pages = (count + m_pageSize - 1) / m_pageSize;
    // With no rows, or already on the last of several pages, the current page is read again
    // instead of moving past the end.
    if (pages == 0 || (pages > 1 && m_page >= pages)) {
        refresh();
        return;
    }
    // With only one page, or an empty page that has no last id to key on, paging starts over from
    // the first page.
    if (pages == 1 || m_model->rowCount() == 0) {
        firstPage();
        return;
    }
    ++m_page;
    QVariantMap values = m_filter.values;
    // The next page is keyed on the id of the last row shown, not on an offset.
    values.insert(QStringLiteral(":lastid"), m_model->articleId(m_model->rowCount() - 1));
    run(ListPageAfterSql(QLatin1String(ArticleListModel::kColumns), m_filter.where, m_pageSize), values);
}

void ArticleListWindow::previousPage()
{
    // Pages 1 and 2 both lead to the first page, which needs no key.
    if (m_page <= 2) {
        firstPage();
        return;
    }
    --m_page;
    QVariantMap values = m_filter.values;
    // An empty page starts at the oldest.
    values.insert(QStringLiteral(":firstid"), m_model->rowCount() > 0 ? m_model->articleId(0) : 0);
    run(ListPageBeforeSql(QLatin1String(ArticleListModel::kColumns), m_filter.where, m_pageSize), values);
}

void ArticleListWindow::lastPage()
{
    const int count = countRows();
    if (count <= m_pageSize) {
        firstPage();
        return;
    }
    // For 250 rows this is page 3, holding 250 % 100 = 50 rows; for 300 rows the last page holds a
    // full 100.
    m_page = (count + m_pageSize - 1) / m_pageSize;
    const int rows = count % m_pageSize == 0 ? m_pageSize : count % m_pageSize;
    run(ListLastPageSql(QLatin1String(ArticleListModel::kColumns), m_filter.where, rows), m_filter.values);
}

void ArticleListWindow::refresh()
{
    if (m_lastSql.isEmpty()) {
        firstPage();
        return;
    }
    run(m_lastSql, m_lastValues);
}

QList<qint64> ArticleListWindow::selectedIds() const
{
    QList<qint64> ids;
    // Selected row numbers are mapped to ids before any action changes the page.
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows())
        ids << m_model->articleId(index.row());
    return ids;
}

void ArticleListWindow::afterAction()
{
    // Re-runs the same page so the grid stays where it was; the selection is dropped because its
    // rows may be gone.
    refresh();
    m_grid->clearSelection();
    m_selectAll->setChecked(false);
}

void ArticleListWindow::updateSelected(ListRowAction action)
{
    const QList<qint64> ids = selectedIds();
    // One transaction covers the whole selection; a row that fails is logged, and the rest still
    // run before the commit.
    m_db.transaction();
    ListRowStatement statement(m_db, action);
    for (qint64 id : ids) {
        if (QString error; !statement.run(id, &error))
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    }
    m_db.commit();
    afterAction();
}

void ArticleListWindow::deleteSelected()
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty() || !UiPrompts().confirm(this, windowTitle(), QStringLiteral("确定删除？")))
        return;
    m_db.transaction();
    ListRowStatement statement(m_db, ListRowAction::Delete);
    for (qint64 id : ids) {
        if (QString error; !statement.run(id, &error))
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    }
    m_db.commit();
    afterAction();
}

void ArticleListWindow::clearList(bool published, const QString& question)
{
    if (!AskYesNo(this, question))
        return;
    // Nothing in the window can be used while it empties, but it keeps drawing.
    setEnabled(false);
    ListClearer clearer(m_db, published, kClearBatch);
    // Each call deletes up to kClearBatch rows. The loop stops at a batch that deletes nothing or
    // fails, and lets the window redraw between batches.
    for (;;) {
        int deleted = 0;
        if (QString error; !clearer.next(&deleted, &error)) {
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
            break;
        }
        if (deleted <= 0)
            break;
        ProcessMessages();
    }
    setEnabled(true);
    // Back to the first page, since the page shown before may no longer exist.
    firstPage();
    m_grid->clearSelection();
    m_selectAll->setChecked(false);
}

void ArticleListWindow::done(int result)
{
    // The model's query is released before the dialog closes and before onClosed runs.
    m_model->clear();
    QDialog::done(result);
    if (m_onClosed)
        m_onClosed();
}

} // namespace mossgrove
