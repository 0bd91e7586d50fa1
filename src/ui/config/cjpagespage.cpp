/*
 * The pages page of the collection rule editor. It lists the page names from pagesname and shows,
 * for the selected page, its link rule (pagesrule), its link composition (pagesurl) and the data
 * items it collects (pagesitem). Each of the three is a named block keyed by the page name. Items
 * move between the page's list and the list of items no page takes yet; each move rewrites the
 * page's block and refreshes both lists. As on the item page, m_showing keeps widget filling from
 * writing back, and reload must follow any outside change of the row.
 */
#include "config/cjpagespage.h"

#include "config/cjtestsource.h"
#include "config/prompts.h"
#include "engine/collect/ruletest.h"
#include "rules/blocks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The rule menu gets the variable tag and the composition menu does not; both offer the page
// address and three helper addresses.
QList<TagEntry> linkTags(bool withVar)
{
    QList<TagEntry> tags{{QStringLiteral("页面地址"), QStringLiteral("<%fileid%>")}};
    if (withVar)
        tags.append({QStringLiteral("变量标记"), QStringLiteral("<%var%>")});
    for (int i = 1; i <= 3; ++i)
        tags.append({QStringLiteral("辅助地址%1").arg(i), QStringLiteral("<%itemdata%1%>").arg(i)});
    return tags;
}

} // namespace

CjPagesPage::CjPagesPage(CjRow* row, RuleTestRunner runner, QWidget* parent) : QWidget(parent), m_row(row)
{
    m_pages = new QListWidget(this);
    m_pages->setObjectName(QStringLiteral("LB_pages"));
    auto* add = button(this, "Btn_pageadd", QStringLiteral("增加"));
    auto* del = button(this, "Btn_pagedel", QStringLiteral("删除"));
    connect(add, &QPushButton::clicked, this, &CjPagesPage::addPage);
    connect(del, &QPushButton::clicked, this, &CjPagesPage::deletePage);
    connect(m_pages, &QListWidget::currentRowChanged, this, &CjPagesPage::showPage);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("页面名称"), left));
    leftLayout->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(del);
    leftLayout->addLayout(buttons);

    m_details = new QWidget(this);
    auto* grid = new QGridLayout(m_details);
    m_onPage = new QListWidget(m_details);
    m_onPage->setObjectName(QStringLiteral("LB_pageitems"));
    m_free = new QListWidget(m_details);
    m_free->setObjectName(QStringLiteral("LB_freeitems"));
    for (QListWidget* list : {m_onPage, m_free})
        list->setMaximumHeight(110);
    auto* take = button(m_details, "Btn_itemin", QStringLiteral("<"));
    auto* drop = button(m_details, "Btn_itemout", QStringLiteral(">"));
    connect(take, &QPushButton::clicked, this, [this] { moveItem(true); });
    connect(drop, &QPushButton::clicked, this, [this] { moveItem(false); });
    // A double-click does the same as the arrow buttons: a free item goes onto the page, and an
    // item on the page goes back.
    connect(m_free, &QListWidget::itemDoubleClicked, this, [this] { moveItem(true); });
    connect(m_onPage, &QListWidget::itemDoubleClicked, this, [this] { moveItem(false); });
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(take);
    arrows->addWidget(drop);
    arrows->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("本页采集数据项:"), m_details), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("待选数据项:"), m_details), 0, 2);
    grid->addWidget(m_onPage, 1, 0);
    grid->addLayout(arrows, 1, 1);
    grid->addWidget(m_free, 1, 2);

    m_rule = MemoEdit(m_details, QStringLiteral("M_pagesrule"), 3);
    m_url = MemoEdit(m_details, QStringLiteral("M_pagesurl"), 2);
    CjTestSource* pages = CjTestSource::of(this);
    m_source = MemoEdit(m_details, QStringLiteral("M_pagetest"), 3);
    m_source->setPlaceholderText(
        QStringLiteral("“文章网址合成”的测试或“抓取”取得的网页源代码显示在此，也可粘贴"));
    pages->follow(m_source);
    m_testUrl = new QLineEdit(m_details);
    m_testUrl->setObjectName(QStringLiteral("E_testurl"));
    m_testUrl->setPlaceholderText(QStringLiteral("测试网页的网址，用于补全相对地址"));
    connect(m_testUrl, &QLineEdit::textEdited, this,
            [this](const QString& url) { m_row->setText("testurl", url); });
    auto* test = button(m_details, "Btn_testnext", QStringLiteral("单击测试本规则"));
    connect(test, &QPushButton::clicked, this, [this, runner, pages] {
        // The page name and source are copied at the click; the source is passed in the stored CR
        // LF form.
        const QString level = currentPage();
        const QString source = ToCrLf(m_source->toPlainText());
        runner([this, level, source, pages](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
            pages->useBase(rule, m_source);
            return TestNextPage(ctx, rule, level, source, out);
        });
    });
    // "抓取" fetches the test address: the page it names becomes the test source.
    auto* fetch = button(m_details, "Btn_pagefetch", QStringLiteral("抓取"));
    connect(fetch, &QPushButton::clicked, this,
            [this, runner, pages] { runner(pages->fetchTest([this] { return m_testUrl->text(); })); });
    auto* ruleRow = new QHBoxLayout;
    ruleRow->addWidget(new QLabel(QStringLiteral("下级页面网址规则"), m_details));
    ruleRow->addStretch(1);
    ruleRow->addWidget(TagMenuButton(m_details, QStringLiteral("Btn_tagpagesrule"),
                                     QStringLiteral("插入标记"), m_rule, linkTags(true)));
    ruleRow->addWidget(test);
    grid->addLayout(ruleRow, 2, 0, 1, 3);
    grid->addWidget(m_rule, 3, 0, 1, 3);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("下级页面网址合成"), m_details));
    urlRow->addStretch(1);
    urlRow->addWidget(TagMenuButton(m_details, QStringLiteral("Btn_tagpagesurl"), QStringLiteral("插入标记"),
                                    m_url, linkTags(false)));
    grid->addLayout(urlRow, 4, 0, 1, 3);
    grid->addWidget(m_url, 5, 0, 1, 3);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(new QLabel(QStringLiteral("测试网页源代码:"), m_details));
    testRow->addWidget(m_testUrl, 1);
    testRow->addWidget(fetch);
    grid->addLayout(testRow, 6, 0, 1, 3);
    grid->addWidget(m_source, 7, 0, 1, 3);
    grid->setRowStretch(3, 1);
    grid->setRowStretch(7, 1);
    // A change in either memo stores both columns; setText skips the one that did not change.
    connect(m_rule, &QPlainTextEdit::textChanged, this, &CjPagesPage::storeRules);
    connect(m_url, &QPlainTextEdit::textChanged, this, &CjPagesPage::storeRules);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(m_details);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({150, 550});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
}

QString CjPagesPage::currentPage() const
{
    return m_pages->currentItem() ? m_pages->currentItem()->text() : QString();
}

void CjPagesPage::reload()
{
    // The selection is kept across the rebuild, as on the item page.
    const QString selected = currentPage();
    m_showing = true;
    m_pages->clear();
    m_pages->addItems(ListLines(m_row->text("pagesname")));
    const QList<QListWidgetItem*> again = m_pages->findItems(selected, Qt::MatchExactly);
    m_pages->setCurrentRow(again.isEmpty() ? 0 : m_pages->row(again.first()));
    // setText does not emit textEdited, so loading the address writes nothing back.
    m_testUrl->setText(m_row->text("testurl"));
    m_showing = false;
    // Called by hand because currentRowChanged was ignored during the rebuild.
    showPage();
}

void CjPagesPage::showPage()
{
    if (m_showing)
        return;
    const QString page = currentPage();
    m_details->setEnabled(!page.isEmpty());
    m_showing = true;
    // With no page selected, both memos are cleared instead of looking up a block.
    m_rule->setPlainText(FromCrLf(page.isEmpty() ? QString() : ExtractBlock(page, m_row->text("pagesrule"))));
    m_url->setPlainText(FromCrLf(page.isEmpty() ? QString() : ExtractBlock(page, m_row->text("pagesurl"))));
    m_showing = false;
    // showItems only fills the two lists and writes nothing, so it runs outside the m_showing
    // guard.
    showItems();
}

void CjPagesPage::showItems()
{
    // Both lists are rebuilt from the row each time, so they always match pagesitem.
    m_onPage->clear();
    m_free->clear();
    const QString page = currentPage();
    const QString pagesitem = m_row->text("pagesitem");
    QStringList taken;
    // The items of every page's block are collected, this page's included. Through these buttons
    // an item can therefore be placed on only one page.
    for (const NamedBlock& block : SplitBlocks(pagesitem))
        taken += ListLines(block.body);
    if (!page.isEmpty())
        m_onPage->addItems(ListLines(ExtractBlock(page, pagesitem)));
    for (const QString& item : ListLines(m_row->text("userparaname"))) {
        // Exclusion ignores letter case, so an item listed under another case on a page stays out
        // of the free list.
        if (!taken.contains(item, Qt::CaseInsensitive))
            m_free->addItem(item);
    }
}

void CjPagesPage::storeRules()
{
    const QString page = currentPage();
    // Nothing is written while the memos are being filled or when no page is selected.
    if (m_showing || page.isEmpty())
        return;
    m_row->setText("pagesrule", SetNamedBlock(m_row->text("pagesrule"), page, ToCrLf(m_rule->toPlainText())));
    m_row->setText("pagesurl", SetNamedBlock(m_row->text("pagesurl"), page, ToCrLf(m_url->toPlainText())));
}

void CjPagesPage::moveItem(bool toPage)
{
    const QString page = currentPage();
    // The item comes from the free list when adding and from the page's list when removing.
    QListWidgetItem* chosen = (toPage ? m_free : m_onPage)->currentItem();
    if (page.isEmpty() || !chosen)
        return;
    // Reads the page's current item list from the row, not from the widget.
    QStringList items = ListLines(ExtractBlock(page, m_row->text("pagesitem")));
    if (toPage)
        items << chosen->text();
    else
        items.removeAll(chosen->text());
    // Removing the last item leaves an empty body, and SetNamedBlock then drops the page's block.
    m_row->setText("pagesitem", SetNamedBlock(m_row->text("pagesitem"), page, items.join(kCrLf)));
    // The refresh rebuilds both lists, so neither keeps a current item afterwards.
    showItems();
}

void CjPagesPage::addPage()
{
    if (!m_row->valid())
        return;
    if (!AddNewListName(this, *m_row, "pagesname", QStringLiteral("请输入页面名称：")))
        return;
    reload();
    // AddNewListName appends, so the last row is the new page.
    m_pages->setCurrentRow(m_pages->count() - 1);
}

void CjPagesPage::deletePage()
{
    const QString page = currentPage();
    // Every page can be deleted; there are no fixed pages as there are for data items.
    if (page.isEmpty() || !AskYesNo(this, QStringLiteral("是否要删除？")))
        return;
    QStringList names = ListLines(m_row->text("pagesname"));
    names.removeAll(page);
    m_row->setText("pagesname", names.join(kCrLf));
    // The page's block goes from all three columns, so the items it collected are free again after
    // reload.
    for (const char* column : {"pagesitem", "pagesrule", "pagesurl"})
        m_row->setText(column, RemoveNamedBlock(m_row->text(column), page));
    reload();
}

} // namespace mossgrove
