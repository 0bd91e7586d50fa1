// The collection rule editor's pages of plain fields: basic settings, list, pagination,
// download and login.
#include "config/cjtestsource.h"
#include "config/frm_pz_cj.h"
#include "config/tageditor.h"
#include "config/widgets.h"
#include "engine/collect/ruletest.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// One variable-tag entry, shared by several insert menus.
const TagEntry kVar{QStringLiteral("变量标记"), QStringLiteral("<%var%>")};

// Builds three menu entries whose captions end in 1 to 3 and whose tags are the matching item-data
// tags. For example, caption "附加信息" gives "附加信息1" for "<%itemdata1%>". The same tags serve both
// the list's extra information and the auxiliary addresses, which differ only in the unique flag.
QList<TagEntry> numbered(const QString& caption, bool unique)
{
    QList<TagEntry> entries;
    for (int i = 1; i <= 3; ++i)
        entries.append({caption + QString::number(i), QStringLiteral("<%itemdata%1%>").arg(i), unique});
    return entries;
}

} // namespace

QPushButton* TFrm_pz_cj::testButton(QWidget* parent, const char* objectName, const RuleTestCall& call)
{
    auto* button = new QPushButton(QStringLiteral("单击测试本规则"), parent);
    button->setObjectName(QLatin1String(objectName));
    // The call is captured by value, so it is still valid when the button is clicked long after
    // the page builder has returned.
    connect(button, &QPushButton::clicked, this, [this, call] { runTest(call); });
    return button;
}

QWidget* TFrm_pz_cj::buildBasicPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto* lengths = new QHBoxLayout;
    lengths->addWidget(new QLabel(QStringLiteral("可采集文章标题字数:"), page));
    lengths->addWidget(map(SpinBox(page, QStringLiteral("SE_len_t"), 0, 9999), "len_t"));
    lengths->addWidget(new QLabel(QStringLiteral("至"), page));
    lengths->addWidget(map(SpinBox(page, QStringLiteral("SE_lentl"), 0, 9999), "lentl"));
    lengths->addWidget(new QLabel(QStringLiteral("字"), page));
    lengths->addStretch(1);
    // The row counter advances after each part, so later parts move down when one is inserted
    // above them.
    grid->addLayout(lengths, row++, 0, 1, 2);

    auto* urlattr = map(Memo(page, QStringLiteral("M_urlattr")), "urlattr");
    auto* ljxzlw = map(Memo(page, QStringLiteral("M_ljxzlw")), "ljxzlw");
    // Both memos get the trimming behaviour that is attached when the field loses focus.
    for (QPlainTextEdit* edit : {urlattr, ljxzlw})
        TrimLinesOnLeave(edit);
    grid->addWidget(new QLabel(QStringLiteral("有效网址HTML属性名:"), page), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("网址修正例外"), page), row++, 1);
    // Captions sit on one grid row and their memos on the next, in the same two columns.
    grid->addWidget(urlattr, row, 0);
    grid->addWidget(ljxzlw, row++, 1);

    auto* delay = new QHBoxLayout;
    delay->addWidget(new QLabel(QStringLiteral("访问延时:"), page));
    delay->addWidget(map(SpinBox(page, QStringLiteral("SE_accessdelay"), 0, 9999), "accessdelay"));
    delay->addWidget(new QLabel(QStringLiteral("秒"), page));
    delay->addSpacing(20);
    delay->addWidget(new QLabel(QStringLiteral("采集顺序"), page));
    auto* sort = new ValueCombo(page);
    sort->setObjectName(QStringLiteral("CB_sort"));
    // The stored value of the sort column is the number given here, not the combo's index.
    sort->addValue(QStringLiteral("自下向上"), 0);
    sort->addValue(QStringLiteral("自上向下"), 1);
    sort->addValue(QStringLiteral("随机乱序"), 2);
    delay->addWidget(map(sort, "sort"));
    delay->addSpacing(20);
    delay->addWidget(new QLabel(QStringLiteral("网页编码"), page));
    auto* charset = new ValueCombo(page);
    charset->setObjectName(QStringLiteral("CB_charset"));
    charset->addValue(QStringLiteral("自动识别"), 0);
    charset->addValue(QStringLiteral("UTF8"), 1);
    charset->addValue(QStringLiteral("非UTF8"), 2);
    delay->addWidget(map(charset, "charset"));
    delay->addStretch(1);
    grid->addLayout(delay, row++, 0, 1, 2);

    auto* count = new QGroupBox(QStringLiteral("采集条目数量"), page);
    auto* countRow = new QHBoxLayout(count);
    // The count radio button is not mapped; only "getall" is stored. showPaginationMode checks one
    // of the pair from that column, because an exclusive pair cannot show neither.
    m_getnum = new QRadioButton(QStringLiteral("指定数量:"), count);
    m_getnum->setObjectName(QStringLiteral("RB_getnum"));
    auto* getnum = map(SpinBox(count, QStringLiteral("SE_getnum"), 1, 9999, 1), "getnum");
    m_getall = map(new QRadioButton(QStringLiteral("全部"), count), "getall");
    m_getall->setObjectName(QStringLiteral("RB_getall"));
    auto* group = new QButtonGroup(count);
    group->addButton(m_getnum);
    group->addButton(m_getall);
    // The count spin box is disabled while "全部" is checked, so a number is entered only when a
    // specific count applies.
    connect(m_getall, &QRadioButton::toggled, getnum, [getnum](bool all) { getnum->setEnabled(!all); });
    countRow->addWidget(m_getnum);
    countRow->addWidget(getnum);
    countRow->addWidget(m_getall);
    countRow->addStretch(1);
    grid->addWidget(count, row++, 0, 1, 2);

    const std::pair<const char*, const char*> checks[] = {
        {"Compresspage", "采集目标为压缩网页"}, {"isurlencode", "目标网址需要HTTP编码"},
        {"cachecontrol", "目标需要启用缓存"},   {"usegetpost", "启用GET和POST混合模式"},
        {"usessl", "启用SSL安全连接"},          {"listnorefer", "列表网址无referer"},
    };
    int i = 0;
    for (const auto& [columnName, caption] : checks) {
        auto* box =
            CheckBox(page, QStringLiteral("CK_") + QLatin1String(columnName), QString::fromUtf8(caption));
        // Two boxes per row: i / 2 picks the row and i % 2 the column. Entry 0 goes to (row, 0),
        // entry 1 to (row, 1) and entry 2 to (row + 1, 0), so the six entries fill three rows.
        grid->addWidget(map(box, columnName), row + i / 2, i % 2);
        ++i;
    }
    // This box does not follow the "CK_" plus column naming, and it is stored in the "reuseconn"
    // column.
    auto* reuse = CheckBox(page, QStringLiteral("reuseConnections"), QStringLiteral("复用连接"));
    reuse->setToolTip(QStringLiteral("网站允许保持连接时，本规则的请求可复用同一连接，不再每次重新连接"));
    // With i at 6 after the loop, this box lands at (row + 3, 0).
    grid->addWidget(map(reuse, "reuseconn"), row + i / 2, i % 2);
    // Grid row 2 holds the two memos, so they take the page's extra height.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* TFrm_pz_cj::buildListPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* urllist = map(Memo(page, QStringLiteral("M_Urllist")), "Urllist");
    auto* addList = new QPushButton(QStringLiteral("添加自动列表"), page);
    addList->setObjectName(QStringLiteral("Btn_addlist"));
    // The editor is opened in mode 3 with empty text. A cancelled or blank result adds nothing.
    connect(addList, &QPushButton::clicked, this, [this, urllist] {
        const std::optional<QString> pattern = Tfrm_editor::Edit(this, 3, QString());
        if (!pattern || pattern->trimmed().isEmpty())
            return;
        QString text = urllist->toPlainText();
        // A line break is added only when the list is non-empty and lacks one, so the new pattern
        // starts on its own line and no blank line appears.
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        // The pattern is converted with FromCrLf before it is appended to the editor's text.
        urllist->setPlainText(text + FromCrLf(*pattern));
    });
    layout->addLayout(CaptionRow(page, QStringLiteral("列表网址"), {addList}));
    layout->addWidget(urllist, 1);

    auto* rllist = map(Memo(page, QStringLiteral("M_RLlist")), "RLlist");
    layout->addLayout(
        CaptionRow(page, QStringLiteral("列表区域规则"),
                   {TagMenuButton(page, QStringLiteral("Btn_tagRLlist"), QStringLiteral("插入标记"), rllist,
                                  {{QStringLiteral("区域标记"), QStringLiteral("<%content%>")}, kVar}),
                    testButton(page, "Btn_testlist1", [](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
                        // The area test and the analysis test share one engine entry point and
                        // differ only in the ListTest value.
                        return TestListRule(ctx, rule, ListTest::Area, out);
                    })}));
    layout->addWidget(rllist, 1);

    auto* rltitle = map(Memo(page, QStringLiteral("M_RLlisttitle")), "RLlisttitle");
    QList<TagEntry> titleTags{{QStringLiteral("文章地址"), QStringLiteral("<%fileid%>")},
                              {QStringLiteral("文章标题"), QStringLiteral("<%title%>")},
                              {QStringLiteral("缩略图"), QStringLiteral("<%litpic%>")},
                              kVar};
    // The extra-information tags in the title rule are created with the unique flag set, unlike
    // the auxiliary address tags below.
    titleTags += numbered(QStringLiteral("附加信息"), true);
    // This menu entry carries an empty tag.
    titleTags.append({QStringLiteral("不包含"), QString()});
    layout->addLayout(
        CaptionRow(page, QStringLiteral("列表分析规则"),
                   {TagMenuButton(page, QStringLiteral("Btn_tagRLlisttitle"), QStringLiteral("插入标记"),
                                  rltitle, titleTags),
                    testButton(page, "Btn_testlist2", [](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
                        return TestListRule(ctx, rule, ListTest::Analysis, out);
                    })}));
    layout->addWidget(rltitle, 1);

    auto* urlfile = map(Memo(page, QStringLiteral("M_Urlfile"), 2), "Urlfile");
    QList<TagEntry> fileTags{{QStringLiteral("文章地址"), QStringLiteral("<%fileid%>")}};
    fileTags += numbered(QStringLiteral("辅助地址"), false);
    layout->addLayout(CaptionRow(
        page, QStringLiteral("文章网址合成"),
        {TagMenuButton(page, QStringLiteral("Btn_tagUrlfile"), QStringLiteral("插入标记"), urlfile, fileTags),
         testButton(page, "Btn_testlist3", CjTestSource::of(this)->articleUrlTest())}));
    layout->addWidget(urlfile);
    return page;
}

QWidget* TFrm_pz_cj::buildPaginationPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* from = new QHBoxLayout;
    from->addWidget(new QLabel(QStringLiteral("所属采集页:"), page));
    // The combo is editable, so a page name not in its list can still be typed and stored in
    // "spfrompage". refreshPageNames refills the list from "pagesname".
    m_fromPage = map(new QComboBox(page), "spfrompage");
    m_fromPage->setObjectName(QStringLiteral("CB_spfrompage"));
    m_fromPage->setEditable(true);
    m_fromPage->setMinimumWidth(160);
    from->addWidget(m_fromPage);
    from->addStretch(1);
    layout->addLayout(from);
    auto* modes = new QTabWidget(page);
    modes->setObjectName(QStringLiteral("PC_subpage"));
    // The logic tab is added first and the collection tab second.
    modes->addTab(buildLogicTab(), QStringLiteral("逻辑方式"));
    modes->addTab(buildCollectTab(), QStringLiteral("采集方式"));
    layout->addWidget(modes, 1);
    return page;
}

QWidget* TFrm_pz_cj::buildLogicTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    // The mode box is not mapped. setPaginationMode writes "subpageflag" and unchecks the other
    // tab's box, so the two behave as a pair that can also have neither ticked.
    m_logicMode = CheckBox(page, QStringLiteral("CK_logic"), QStringLiteral("使用逻辑方式"));
    connect(m_logicMode, &QCheckBox::toggled, this,
            [this](bool on) { setPaginationMode(PaginationMode::Logic, on); });
    grid->addWidget(m_logicMode, 0, 0, 1, 4);

    auto* rl2 = map(Memo(page, QStringLiteral("M_subpageRL2"), 2), "subpageRL2");
    // The test URL is not mapped to any column. Its pointer is captured, so the text present when
    // the button is clicked is used.
    auto* urlTest = new QLineEdit(page);
    urlTest->setObjectName(QStringLiteral("E_urltest"));
    urlTest->setPlaceholderText(QStringLiteral("测试网址"));
    QList<TagEntry> rl2Tags{kVar};
    rl2Tags += numbered(QStringLiteral("辅助地址"), false);
    grid->addLayout(CaptionRow(page, QStringLiteral("网址分解规则"),
                               {TagMenuButton(page, QStringLiteral("Btn_tagsubpageRL2"),
                                              QStringLiteral("插入标记"), rl2, rl2Tags),
                                urlTest,
                                testButton(page, "Btn_testurl2",
                                           [urlTest](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
                                               return TestUrlDecomposition(ctx, rule, urlTest->text(), out);
                                           })}),
                    1, 0, 1, 4);
    grid->addWidget(rl2, 2, 0, 1, 4);

    auto* url2 = map(Memo(page, QStringLiteral("M_subpageurl2"), 2), "subpageurl2");
    QList<TagEntry> url2Tags{{QStringLiteral("分页增量"), QStringLiteral("<%step%>")}};
    url2Tags += numbered(QStringLiteral("辅助地址"), false);
    grid->addLayout(CaptionRow(page, QStringLiteral("分页网址合成"),
                               {TagMenuButton(page, QStringLiteral("Btn_tagsubpageurl2"),
                                              QStringLiteral("插入标记"), url2, url2Tags),
                                testButton(page, "Btn_testlogic",
                                           [this](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
                                               // The step is read from the step field at click
                                               // time, so a value typed but not yet stored is still
                                               // tested.
                                               return TestLogicUrls(ctx, rule, m_step->text(), out);
                                           })}),
                    3, 0, 1, 4);
    grid->addWidget(url2, 4, 0, 1, 4);

    auto* numbers = new QHBoxLayout;
    // Creates a labelled line edit inside the numbers row and returns it, so each call can be
    // mapped or kept.
    const auto numberField = [&](const QString& caption, const QString& name) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(name);
        edit->setMaxLength(19);
        numbers->addWidget(new QLabel(caption, page));
        numbers->addWidget(edit);
        return edit;
    };
    map(numberField(QStringLiteral("起始编号:"), QStringLiteral("E_subpagestart")), "subpagestart");
    map(numberField(QStringLiteral("结束编号:"), QStringLiteral("E_subpageend")), "subpageend");
    m_step = numberField(QStringLiteral("步长:"), QStringLiteral("E_subpagestep")); // stored by commitCurrent
    grid->addLayout(numbers, 5, 0, 1, 4);

    // Each row pairs a one-line code memo with a combo that stores the chosen integer in its own
    // column.
    const auto codeRow = [&](int row, const QString& caption, const char* memoColumn, const char* comboColumn,
                             std::initializer_list<std::pair<const char*, int>> choices) {
        auto* memo = map(Memo(page, QStringLiteral("M_") + QLatin1String(memoColumn), 1), memoColumn);
        auto* combo = new ValueCombo(page);
        combo->setObjectName(QStringLiteral("CB_") + QLatin1String(comboColumn));
        for (const auto& [text, value] : choices)
            combo->addValue(QString::fromUtf8(text), value);
        grid->addWidget(new QLabel(caption, page), row, 0);
        grid->addWidget(memo, row, 1, 1, 2);
        grid->addWidget(map(combo, comboColumn), row, 3);
    };
    // The values are not in matching order: for the page code, "有效页" stores 1 and is listed first,
    // while for the tail code, "是尾页" stores 1 and is listed second.
    codeRow(6, QStringLiteral("页面特征码:"), "subpagecode", "spcodevalid", {{"有效页", 1}, {"无效页", 0}});
    codeRow(7, QStringLiteral("尾页特征码:"), "subpageendcode", "spendcodevalid",
            {{"非尾页", 0}, {"是尾页", 1}});
    // Column 1 holds the memos, so they take the extra width.
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* TFrm_pz_cj::buildCollectTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_collectMode = CheckBox(page, QStringLiteral("CK_collect"), QStringLiteral("使用采集方式"));
    connect(m_collectMode, &QCheckBox::toggled, this,
            [this](bool on) { setPaginationMode(PaginationMode::Collect, on); });
    auto* top = new QHBoxLayout;
    top->addWidget(m_collectMode);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("最大分页数:"), page));
    // The maximum number of pages is limited to the range 2 to 2000.
    top->addWidget(map(SpinBox(page, QStringLiteral("SE_subpagemax"), 2, 2000, 500), "subpagemax"));
    layout->addLayout(top);

    // The test source memo is not mapped to any column; follow registers it with the window's
    // CjTestSource.
    auto* source = Memo(page, QStringLiteral("M_sptest"), 3);
    source->setPlaceholderText(QStringLiteral("请在此粘贴用于测试的网页源代码"));
    CjTestSource::of(this)->follow(source);
    // Makes one test call per depth. At click time, useBase prepares the rule from the pasted
    // source, and the source is passed with CRLF line ends.
    const auto test = [source](PaginationTest depth) {
        return [source, depth](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
            CjTestSource::of(source)->useBase(rule, source);
            return TestPagination(ctx, rule, depth, ToCrLf(source->toPlainText()), out);
        };
    };
    const struct
    {
        const char* column;
        const char* caption;
        const char* testName;
        PaginationTest depth;
        QList<TagEntry> tags;
    } fields[] = {
        {"RLpage",
         "分页区域规则",
         "Btn_testpage1",
         PaginationTest::Area,
         {{QStringLiteral("区域标记"), QStringLiteral("<%content%>")}, kVar}},
        {"RLpageurl",
         "分页链接规则",
         "Btn_testpage2",
         PaginationTest::Links,
         {{QStringLiteral("分页地址"), QStringLiteral("<%fileid%>")}, kVar}},
        {"URLpage",
         "分页网址合成",
         "Btn_testpage3",
         PaginationTest::Url,
         {{QStringLiteral("分页地址"), QStringLiteral("<%fileid%>")}}},
    };
    for (const auto& f : fields) {
        // The "M_" plus column object names let checkFields find the RLpage and RLpageurl memos
        // that checkMarkup reports on.
        auto* memo = map(Memo(page, QStringLiteral("M_") + QLatin1String(f.column), 2), f.column);
        layout->addLayout(CaptionRow(page, QString::fromUtf8(f.caption),
                                     {TagMenuButton(page, QStringLiteral("Btn_tag") + QLatin1String(f.column),
                                                    QStringLiteral("插入标记"), memo, f.tags),
                                      testButton(page, f.testName, test(f.depth))}));
        layout->addWidget(memo, 1);
    }
    layout->addWidget(new QLabel(QStringLiteral("测试网页源代码:"), page));
    layout->addWidget(source, 2);
    return page;
}

QWidget* TFrm_pz_cj::buildDownloadPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // "down" is the flag that makes CheckCollectionRuleFields require the file attribute names.
    layout->addWidget(map(CheckBox(page, QStringLiteral("CK_down"), QStringLiteral("启用下载")), "down"));
    const std::pair<const char*, const char*> lists[] = {{"filetype", "下载文件扩展名:"},
                                                         {"filedownurl", "动态下载Url:"},
                                                         {"filedownsign", "文件网址HTML属性名:"}};
    // Every download memo is trimmed on leave; filetype and filedownsign are checked again before
    // saving.
    for (const auto& [columnName, caption] : lists) {
        auto* memo = map(Memo(page, QStringLiteral("M_") + QLatin1String(columnName)), columnName);
        TrimLinesOnLeave(memo);
        layout->addWidget(new QLabel(QString::fromUtf8(caption), page));
        layout->addWidget(memo, 1);
    }
    return page;
}

QWidget* TFrm_pz_cj::buildLoginPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* login = map(new QLineEdit(page), "URLlogin");
    login->setObjectName(QStringLiteral("E_URLlogin"));
    auto* cookies = map(Memo(page, QStringLiteral("M_lgcookies"), 6), "lgcookies");
    // Cookie text wraps at the widget's width, so a long single cookie line stays visible.
    cookies->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* fetch = new QPushButton(QStringLiteral("登录获取Cookies"), page);
    fetch->setObjectName(QStringLiteral("Btn_login"));
    // askLoginCookies commits pending edits first, opens the login for the "URLlogin" text and
    // writes the returned cookies to "lgcookies".
    connect(fetch, &QPushButton::clicked, this, &TFrm_pz_cj::askLoginCookies);
    layout->addWidget(new QLabel(QStringLiteral("登录访问网址"), page));
    auto* row = new QHBoxLayout;
    row->addWidget(login, 1);
    row->addWidget(fetch);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("编辑Cookies"), page));
    layout->addWidget(cookies, 1);
    return page;
}

} // namespace mossgrove
