/*
 * The data item page of the collection rule editor. The left side lists the item names from
 * userparaname. For the selected item, the right side shows its rule memo, nine option checkboxes,
 * an extension field, a tidy group combo and test controls. showItem fills these widgets from the
 * item's named blocks while m_showing is set, and storeRule and storeFlags write every edit
 * straight back into the row. reload rebuilds the lists from the row; adding and deleting items
 * edit the row first and then reload.
 */
#include "config/cjitemspage.h"

#include "config/cjtestsource.h"
#include "config/prompts.h"
#include "engine/collect/ruletest.h"
#include "engine/extract/autoitem.h"
#include "rules/blocks.h"
#include "storage/article.h"

#include <QCheckBox>
#include <QComboBox>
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

// The items every rule has: the engine adds them to every article.
bool fixedItem(const QString& name)
{
    return name == QStringLiteral("标题") || name == QStringLiteral("正文") ||
           name == QStringLiteral("缩略图") || name == QStringLiteral("文章网址");
}

QString flag(bool on)
{
    // An option is stored as "-1" when on and "0" when off.
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

CjItemsPage::CjItemsPage(CjRow* row, RuleTestRunner runner, QWidget* parent) : QWidget(parent), m_row(row)
{
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("LB_items"));
    auto* add = new QPushButton(QStringLiteral("增加"), this);
    add->setObjectName(QStringLiteral("Btn_itemadd"));
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_delete->setObjectName(QStringLiteral("Btn_itemdel"));
    connect(add, &QPushButton::clicked, this, &CjItemsPage::addItem);
    connect(m_delete, &QPushButton::clicked, this, &CjItemsPage::deleteItem);
    connect(m_list, &QListWidget::currentRowChanged, this, &CjItemsPage::showItem);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("数据项"), left));
    leftLayout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_delete);
    leftLayout->addLayout(buttons);

    m_details = new QWidget(this);
    auto* grid = new QGridLayout(m_details);
    m_rule = MemoEdit(m_details, QStringLiteral("M_itemrule"), 4);
    QList<TagEntry> tags{{QStringLiteral("项目内容"), QStringLiteral("<%content%>")},
                         {QStringLiteral("变量标记"), QStringLiteral("<%var%>")},
                         {QStringLiteral("自动识别"), QString::fromUtf16(kAutoRule)}};
    for (int i = 1; i <= 3; ++i)
        tags.append({QStringLiteral("列表附加信息%1").arg(i), QStringLiteral("<[附加信息%1]>").arg(i)});
    tags.append({QStringLiteral("文章网址"), QStringLiteral("<[文章网址]>")});
    tags.append({QStringLiteral("文章标题"), QStringLiteral("<[标题]>")});
    tags.append({QStringLiteral("缩略图"), QStringLiteral("<[缩略图]>")});
    // The empty tag makes this entry insert nothing.
    tags.append({QStringLiteral("不包含"), QString()});
    CjTestSource* pages = CjTestSource::of(this);
    m_source = MemoEdit(m_details, QStringLiteral("M_itemtest"), 4);
    m_source->setPlaceholderText(
        QStringLiteral("“文章网址合成”的测试或“抓取”取得的网页源代码显示在此，也可粘贴"));
    pages->follow(m_source);
    auto* test = new QPushButton(QStringLiteral("单击测试本规则"), m_details);
    test->setObjectName(QStringLiteral("Btn_testitem"));
    connect(test, &QPushButton::clicked, this, [this, runner, pages] {
        // The item and the source are copied at the click, and the source is turned into the
        // stored CR LF form before the runner gets it.
        const QString item = currentItem();
        const QString source = ToCrLf(m_source->toPlainText());
        runner([this, item, source, pages](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
            pages->useBase(rule, m_source);
            return TestDataItem(ctx, rule, item, source, out);
        });
    });
    auto* fetchUrl = new QLineEdit(m_details);
    fetchUrl->setObjectName(QStringLiteral("E_itemfetchurl"));
    fetchUrl->setPlaceholderText(QStringLiteral("要抓取的网页地址"));
    auto* fetch = new QPushButton(QStringLiteral("抓取"), m_details);
    fetch->setObjectName(QStringLiteral("Btn_itemfetch"));
    connect(fetch, &QPushButton::clicked, this,
            [runner, pages, fetchUrl] { runner(pages->fetchTest([fetchUrl] { return fetchUrl->text(); })); });
    // After a fetch, the address field shows what the test source reports.
    connect(pages, &CjTestSource::fetched, fetchUrl, &QLineEdit::setText);
    auto* ruleRow = new QHBoxLayout;
    ruleRow->addWidget(new QLabel(QStringLiteral("数据项规则"), m_details));
    ruleRow->addStretch(1);
    ruleRow->addWidget(
        TagMenuButton(m_details, QStringLiteral("Btn_tagitem"), QStringLiteral("插入标记"), m_rule, tags));
    // The extraction tag works only as the whole rule, so the button replaces the rule.
    auto* automatic = new QPushButton(QStringLiteral("自动识别"), m_details);
    automatic->setObjectName(QStringLiteral("Btn_autoitem"));
    connect(automatic, &QPushButton::clicked, this,
            [this] { m_rule->setPlainText(QString::fromUtf16(kAutoRule)); });
    ruleRow->addWidget(automatic);
    ruleRow->addWidget(test);
    grid->addLayout(ruleRow, 0, 0, 1, 3);
    grid->addWidget(m_rule, 1, 0, 1, 3);

    // The caption order matches m_switches and the values array in showItem; FlagText moves the
    // group and extension into their stored places.
    const char* captions[] = {"匹配多条",   "包含文件", "作为文件网址", "伪原创",       "有分页",
                              "去首尾空白", "不允许空", "字符解码",     "文件无referer"};
    for (int i = 0; i < 9; ++i) {
        m_switches[i] = new QCheckBox(QString::fromUtf8(captions[i]), m_details);
        m_switches[i]->setObjectName(QStringLiteral("CK_flag%1").arg(i + 1));
        connect(m_switches[i], &QCheckBox::toggled, this, &CjItemsPage::storeFlags);
        // Three checkboxes per row, in grid rows 2 to 4.
        grid->addWidget(m_switches[i], 2 + i / 3, i % 3);
    }
    m_ext = new QLineEdit(m_details);
    m_ext->setObjectName(QStringLiteral("E_ext"));
    m_group = new QComboBox(m_details);
    m_group->setObjectName(QStringLiteral("CB_zlgroup"));
    m_group->setMinimumWidth(140);
    connect(m_ext, &QLineEdit::textChanged, this, &CjItemsPage::storeFlags);
    // The combo also emits currentTextChanged when reload or showItem refill it; storeFlags
    // ignores those because m_showing is set then.
    connect(m_group, &QComboBox::currentTextChanged, this, &CjItemsPage::storeFlags);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("指定扩展名:"), m_details));
    options->addWidget(m_ext);
    options->addWidget(new QLabel(QStringLiteral("关联整理组:"), m_details));
    options->addWidget(m_group, 1);
    grid->addLayout(options, 5, 0, 1, 3);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(new QLabel(QStringLiteral("测试网页源代码:"), m_details));
    sourceRow->addWidget(fetchUrl, 1);
    sourceRow->addWidget(fetch);
    grid->addLayout(sourceRow, 6, 0, 1, 3);
    grid->addWidget(m_source, 7, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(7, 1);
    // Every keystroke in the rule memo stores the rule.
    connect(m_rule, &QPlainTextEdit::textChanged, this, &CjItemsPage::storeRule);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(m_details);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({150, 550});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
}

QString CjItemsPage::FlagText(const std::array<bool, 9>& s, const QString& group, const QString& ext)
{
    // Stored order differs from checkbox order: the group is fourth and the extension sixth,
    // eleven fields in all. For example, all switches off with group "g" and extension "jpg" gives
    // "0,0,0,g,0,jpg,0,0,0,0,0".
    return QStringList{flag(s[0]), flag(s[1]), flag(s[2]), group,      flag(s[3]), ext,
                       flag(s[4]), flag(s[5]), flag(s[6]), flag(s[7]), flag(s[8])}
        .join(u',');
}

QString CjItemsPage::currentItem() const
{
    // Empty when nothing is selected, which disables the details and blocks every store.
    return m_list->currentItem() ? m_list->currentItem()->text() : QString();
}

void CjItemsPage::reload()
{
    // The selection is read before the list is cleared.
    const QString selected = currentItem();
    // While set, currentRowChanged reaching showItem and the combo's signals reaching storeFlags
    // do nothing, so the half-built lists write nothing back.
    m_showing = true;
    m_list->clear();
    m_list->addItems(ListLines(m_row->text("userparaname")));
    m_group->clear();
    // The leading empty entry stands for no tidy group.
    m_group->addItem(QString());
    m_group->addItems(ListLines(m_row->text("zhengliname")));
    const QList<QListWidgetItem*> again = m_list->findItems(selected, Qt::MatchExactly);
    // The match is exact, including case. When the name is gone the first row is selected; on an
    // empty list nothing is selected and currentItem stays empty.
    m_list->setCurrentRow(again.isEmpty() ? 0 : m_list->row(again.first()));
    m_showing = false;
    // Called once by hand because the signals were ignored during the rebuild.
    showItem();
}

void CjItemsPage::showItem()
{
    if (m_showing)
        return;
    const QString item = currentItem();
    m_details->setEnabled(!item.isEmpty());
    m_delete->setEnabled(!item.isEmpty() && !fixedItem(item));
    // Guards the widget updates below, whose change signals would otherwise write the shown values
    // straight back.
    m_showing = true;
    m_rule->setPlainText(FromCrLf(ExtractBlock(item, m_row->text("userpararule"))));
    TRParaItem options;
    // With no item selected, empty text is parsed instead of a block lookup.
    ParseItemOptions(item.isEmpty() ? QString() : ExtractBlock(item, m_row->text("userparaflag")), options);
    const bool values[] = {options.matchMany,      options.containsFiles, options.isFileUrl,
                           options.synonymRewrite, options.paginated,     options.trim,
                           options.notEmpty,       options.decode,        options.noReferer};
    for (int i = 0; i < 9; ++i)
        m_switches[i]->setChecked(values[i]);
    m_ext->setText(options.extension);
    m_group->setCurrentText(options.tidyGroup.trimmed());
    // setCurrentText on this non-editable combo leaves the text unchanged when the group is not
    // listed. In that case the group is added and selected, so storeFlags keeps writing it back.
    if (m_group->currentText() != options.tidyGroup.trimmed()) {
        m_group->addItem(options.tidyGroup.trimmed()); // a group no longer defined stays visible
        m_group->setCurrentText(options.tidyGroup.trimmed());
    }
    m_showing = false;
}

void CjItemsPage::storeRule()
{
    const QString item = currentItem();
    // Nothing is written while widgets are being filled or when no item is selected.
    if (m_showing || item.isEmpty())
        return;
    // Only this item's block is replaced; an empty rule removes the block altogether.
    m_row->setText("userpararule",
                   SetNamedBlock(m_row->text("userpararule"), item, ToCrLf(m_rule->toPlainText())));
}

void CjItemsPage::storeFlags()
{
    const QString item = currentItem();
    if (m_showing || item.isEmpty())
        return;
    std::array<bool, 9> switches{};
    for (int i = 0; i < 9; ++i)
        switches[i] = m_switches[i]->isChecked();
    // The group and extension are stored trimmed.
    const QString text = FlagText(switches, m_group->currentText().trimmed(), m_ext->text().trimmed());
    m_row->setText("userparaflag", SetNamedBlock(m_row->text("userparaflag"), item, text));
}

void CjItemsPage::addItem()
{
    // Without an attached row there is no list to add to.
    if (!m_row->valid())
        return;
    if (!AddNewListName(this, *m_row, "userparaname", QStringLiteral("请输入数据项名称：")))
        return;
    reload();
    // AddNewListName appends, so the last row is the new name; the selection change shows it.
    m_list->setCurrentRow(m_list->count() - 1);
}

void CjItemsPage::deleteItem()
{
    const QString item = currentItem();
    // The question is asked only for an item that can be deleted.
    if (item.isEmpty() || fixedItem(item) || !AskYesNo(this, QStringLiteral("是否要删除？")))
        return;
    QStringList names = ListLines(m_row->text("userparaname"));
    // removeAll drops exact matches of the name.
    names.removeAll(item);
    m_row->setText("userparaname", names.join(kCrLf));
    m_row->setText("userpararule", RemoveNamedBlock(m_row->text("userpararule"), item));
    m_row->setText("userparaflag", RemoveNamedBlock(m_row->text("userparaflag"), item));
    // The pages that collected it no longer do.
    QString pagesitem = m_row->text("pagesitem");
    // SplitBlocks runs once on the text before the loop, so rewriting pagesitem inside the loop
    // leaves the iteration alone. A page whose only item was this one ends with an empty body, and
    // SetNamedBlock then drops its block.
    for (const NamedBlock& block : SplitBlocks(pagesitem)) {
        QStringList items = ListLines(block.body);
        if (items.removeAll(item) > 0)
            pagesitem = SetNamedBlock(pagesitem, block.name, items.join(kCrLf));
    }
    // The item lists of all pages are written with a single write.
    m_row->setText("pagesitem", pagesitem);
    // The deleted name is gone, so the selection falls back to the first item.
    reload();
}

} // namespace mossgrove
