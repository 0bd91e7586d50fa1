// The publishing rule editor's window: its controls and their layout.
#include "config/frm_pz_post.h"

#include "config/editorframe.h"
#include "config/frm_help.h"
#include "config/frm_pz_post_fields.h"
#include "config/frm_pz_post_grid.h"
#include "config/grouptree.h"
#include "config/rowwidgets.h"
#include "config/widgets.h"

#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

using namespace postform;

// Builds the whole window; reading the rules is left to initialise, which has to succeed before
// the window is shown.
TFrm_pz_post::TFrm_pz_post(PostEditorContext context, QWidget* parent)
    : EditorFrame(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("Frm_pz_post"));
    setWindowTitle(QStringLiteral("发布配置"));
    setModal(true);

    // The model comes before the tree, and the tree before the pane that wraps it together with
    // its new-rule button.
    setUpModel(m_ctx.db, new PostFieldDelegate);
    setUpTree(new GroupTree(GroupKind::Post, this), QStringLiteral("T_post"), m_ctx.db);
    auto* left = MakeTreePane(this, m_tree, QStringLiteral("在上方单击鼠标右键操作更多"),
                              {MakeNewRowButton(this, m_tree, QStringLiteral("新建规则"))});

    // The header supplies the name label and the tab widget the six tabs are added to; the details
    // pane is made from the same header only after the tabs exist.
    const EditorHeader header = MakeEditorHeader(this, QStringLiteral("PC_post"));
    m_name = header.name;
    m_tabs = header.tabs;
    m_tabs->addTab(buildBasicTab(), QStringLiteral("基本设置"));
    m_tabs->addTab(buildParamsTab(), QStringLiteral("发布项"));
    m_tabs->addTab(buildAccountsTab(), QStringLiteral("账号密码"));
    m_tabs->addTab(buildTranslationTab(), QStringLiteral("语言翻译"));
    m_tabs->addTab(buildFtpTab(), QStringLiteral("文件上传"));
    m_tabs->addTab(buildWebTab(), QStringLiteral("模拟Web发布"));
    m_details = MakeDetailsPane(this, header);

    // A fixed tree width rather than a splitter: the window has a fixed size too.
    left->setFixedWidth(180);
    auto* sides = new QHBoxLayout;
    sides->addWidget(left);
    sides->addWidget(m_details, 1);

    const EditorButtons buttons = MakeEditorButtons(this, false);
    setButtons(buttons);
    // With auto-default off, none of these becomes the dialog's default button, so Enter in one of
    // the many line edits does not press it.
    for (QPushButton* b : {m_ok, m_apply, m_cancel})
        b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides, 1);
    layout->addLayout(buttons.row);
    // With the tree fixed at 180 pixels, the details pane takes the rest of the 860-pixel width.
    setFixedSize(860, 600);

    // accept and reject both end in done, which this class overrides to check and write the rule
    // before closing, or to revert it.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &TFrm_pz_post::reject);
    // These wire handlers to controls made by the tab builders, so they run last; the columns
    // themselves are mapped later, in initialise.
    buildTreeActions();
    bindControls();
    watchFieldChecks();
}

TFrm_pz_post::~TFrm_pz_post() = default;

QPushButton* TFrm_pz_post::helpButton(QWidget* parent, const char* name, const QString& title,
                                      const QString& text)
{
    // The lambda holds its own copies of title and text, so they outlive this call and are read
    // when the button is clicked.
    return HelpButton(parent, QLatin1String(name), title, [title, text] { ShowHelp(title, text); });
}

QWidget* TFrm_pz_post::buildBasicTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_urlpost = LineEdit(page, QStringLiteral("E_URLpost"));
    m_urlpost->setToolTip(QStringLiteral("发布网址不带参数，数据项之外的参数在“参数取值-附加参数”中设置"));
    m_urlpost->setPlaceholderText(QStringLiteral("必填"));
    m_urlchk = LineEdit(page, QStringLiteral("E_URLchk"));
    auto* titleTag = new QToolButton(page);
    titleTag->setObjectName(QStringLiteral("Btn_title"));
    titleTag->setText(QStringLiteral("文章标题"));
    titleTag->setToolTip(QStringLiteral("插入文章标题标记<%title%>"));
    // Inserts the title marker at the check URL's cursor, gives the edit back the focus the tool
    // button took, and marks the rule changed.
    connect(titleTag, &QToolButton::clicked, this, [this] {
        m_urlchk->insert(QStringLiteral("<%title%>"));
        m_urlchk->setFocus();
        markChanged();
    });
    m_urlfile = LineEdit(page, QStringLiteral("E_URLfile"));
    auto* postLabel = new QLabel(QStringLiteral("发布网址: *"), page);
    // Each row of this grid puts its label in column 0, its field across columns 1 to 4 and its
    // help button in column 5.
    grid->addWidget(postLabel, 0, 0);
    grid->addWidget(m_urlpost, 0, 1, 1, 4);
    // The help lines begin with two ideographic spaces, the same indent the intermediate editor's
    // help gives its points.
    grid->addWidget(
        helpButton(page, "Btn_help_urlpost", QStringLiteral("帮助：发布设置-发布网址"),
                   helpText({"发布网址：",
                             "　　接收发布数据的网址（发布接口文件或网站发布表单的提交地址），不带参数；",
                             "　　数据项之外的参数在“发布项-参数取值”中设置。"})),
        0, 5);
    grid->addWidget(new QLabel(QStringLiteral("检查网址:"), page), 1, 0);
    grid->addLayout(Row({m_urlchk, titleTag}), 1, 1, 1, 4);
    grid->addWidget(
        helpButton(
            page, "Btn_help_urlchk", QStringLiteral("帮助：发布配置-检查网址"),
            helpText({"检查网址：",
                      "　　发布前询问目标网站是否已有同标题的文章，文章标题以标记<%title%>代入，例如：",
                      "　　http://www.site.com/chk.php?title=<%title%>",
                      "　　网址中“?”之后的参数以POST方式作为请求正文发送；没有参数的检查网址不发出检查请求。",
                      "　　返回以1开头或含有[yes]表示文章已存在，返回以0开头或含有[no]表示文章没有重复；",
                      "　　为空时不检查目标网站。"})),
        1, 5);
    grid->addWidget(new QLabel(QStringLiteral("文件显示Url:"), page), 2, 0);
    grid->addWidget(m_urlfile, 2, 1, 1, 4);
    grid->addWidget(
        helpButton(page, "Btn_help_urlfile", QStringLiteral("帮助：发布配置-文件显示URL"),
                   helpText({"文件显示Url：",
                             "　　上传到目标网站的图片等文件在网页中显示时使用的网址，与远程FTP目录对应；",
                             "　　选择了建立子目录时，子目录同时加在此网址之后。"})),
        2, 5);

    m_codepage = new ValueCombo(page);
    m_codepage->setObjectName(QStringLiteral("CB_codepage"));
    // The stored numbers do not follow list order (8 follows 2, 9 follows 4), so each entry
    // carries its own value and its position is not the stored number.
    const std::pair<const char*, int> codepages[] = {{"默认(GBK)", 0},
                                                     {"使用UTF-8", 1},
                                                     {"简体(gb2312)转繁体(big5)", 2},
                                                     {"简体(gb2312)转繁体UTF-8", 8},
                                                     {"繁体(big5)转简体(gb2312)", 3},
                                                     {"繁体(big5)转繁体UTF-8", 4},
                                                     {"繁体(big5)转简体UTF-8", 9},
                                                     {"日文(JIS)转UTF-8", 5},
                                                     {"日文(Shift-JIS)转UTF-8", 6},
                                                     {"日文(EUC)转UTF-8", 7}};
    for (const auto& [text, value] : codepages)
        m_codepage->addValue(QString::fromUtf8(text), value);
    m_isubb = CheckBox(page, QStringLiteral("CK_isubb"), QStringLiteral("使用UBB代码格式"));
    m_iscrlf = CheckBox(page, QStringLiteral("CK_iscrlf"), QStringLiteral("保留换行符"));
    grid->addWidget(new QLabel(QStringLiteral("编码转换:"), page), 3, 0);
    // The codepage combo and both check boxes share one row across columns 1 to 5, with no help
    // button.
    grid->addLayout(Row({m_codepage, m_isubb, m_iscrlf}, true), 3, 1, 1, 5);

    auto* dirs = new QGroupBox(QStringLiteral("在FTP路径及显示URL下建立子目录"), page);
    m_ymupdir = new RadioValueGroup(dirs);
    m_ymupdir->setObjectName(QStringLiteral("RG_ymupdir"));
    const char* dirTexts[] = {"不使用", "格式：年月", "格式：年月/日", "格式：年/月/日", "格式：年/月日"};
    // Five radios whose values equal their index, named RB_ymupdir0 to RB_ymupdir4.
    for (int i = 0; i < 5; ++i)
        m_ymupdir->addValue(QStringLiteral("RB_ymupdir%1").arg(i), QString::fromUtf8(dirTexts[i]), i);
    (new QVBoxLayout(dirs))->addWidget(m_ymupdir);
    grid->addWidget(dirs, 4, 0, 1, 6);

    // initialise maps these four spin boxes to Len_t_s, Len_t_l, Len_c_s and len_c_l; new rules
    // take their starting values from newRowDefaults.
    m_lenTs = SpinBox(page, QStringLiteral("SE_Len_t_s"), 0, 99999, 0, 90);
    m_lenTl = SpinBox(page, QStringLiteral("SE_Len_t_l"), 1, 99999, 200, 90);
    m_lenCs = SpinBox(page, QStringLiteral("SE_Len_c_s"), 0, 9999999, 0, 90);
    // The column is a 32-bit integer, as is the record that reads it.
    m_lenCl = SpinBox(page, QStringLiteral("SE_len_c_l"), 1, 2147483647, 5000, 90);
    m_lenCl->setMinimumWidth(110);
    m_iscut = CheckBox(page, QStringLiteral("CK_iscut"), QStringLiteral("自动截断"));
    m_emptybody = CheckBox(page, QStringLiteral("CK_emptybody"), QStringLiteral("允许正文为空"));
    // Created here but placed in no layout; initialise adds it to this tab's grid in row 9, below
    // the certificate choice.
    m_reuseconn = CheckBox(page, QStringLiteral("reuseConnections"), QStringLiteral("复用连接"));
    m_reuseconn->setToolTip(
        QStringLiteral("目标网站允许保持连接时，发布请求可复用同一连接，不再每次重新连接"));
    grid->addWidget(new QLabel(QStringLiteral("标题发布字数范围:"), page), 5, 0);
    grid->addLayout(Row({m_lenTs, new QLabel(QStringLiteral("至"), page), m_lenTl,
                         new QLabel(QStringLiteral("字"), page)},
                        true),
                    5, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("正文发布字数范围:"), page), 6, 0);
    grid->addLayout(
        Row({m_lenCs, new QLabel(QStringLiteral("至"), page), m_lenCl, new QLabel(QStringLiteral("字"), page),
             Note(page, QStringLiteral("（1字=2字节）")), m_iscut, m_emptybody},
            true),
        6, 1, 1, 5);

    // The reply group has its own grid in which column 2 stretches, so the URL and field spans end
    // at the help button in column 3.
    auto* reply = new QGroupBox(QStringLiteral("回复"), page);
    auto* replyGrid = new QGridLayout(reply);
    m_isreply = CheckBox(reply, QStringLiteral("CK_isreply"), QStringLiteral("启用独立回复"));
    m_urlreply = LineEdit(reply, QStringLiteral("E_URLreply"), 250);
    m_replyfield = LineEdit(reply, QStringLiteral("E_replyfield"), 50);
    m_replyfield->setToolTip(QStringLiteral("回复信息所对应的参数名称，为空时默认为“正文”参数"));
    replyGrid->addWidget(m_isreply, 0, 0, 1, 2);
    replyGrid->addWidget(
        helpButton(
            reply, "Btn_help_reply", QStringLiteral("帮助：发布设置-回复"),
            helpText({"回复：", "　　启用独立回复后，文章发布成功时再将回复内容逐条提交到回复网址；",
                      "　　回复关联参数名是存放回复内容的参数名称（不是数据项名），为空时默认为“正文”参数；",
                      "　　独立回复与模拟Web发布不能同时启用。"})),
        0, 3);
    replyGrid->addWidget(new QLabel(QStringLiteral("回复网址:"), reply), 1, 0);
    replyGrid->addWidget(m_urlreply, 1, 1, 1, 3);
    replyGrid->addWidget(new QLabel(QStringLiteral("回复关联参数名:"), reply), 2, 0);
    replyGrid->addLayout(Row({m_replyfield, Note(reply, QStringLiteral("(非数据项名)"))}, true), 2, 1, 1, 3);
    replyGrid->setColumnStretch(2, 1);
    // Rows 0 to 7 are filled here; row 8 is left for the certificate choice that initialise adds.
    grid->addWidget(reply, 7, 0, 1, 6);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    return page;
}

QWidget* TFrm_pz_post::buildParamsTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_ptitle = LineEdit(page, QStringLiteral("E_ptitle"));
    m_pcontent = LineEdit(page, QStringLiteral("E_pcontent"));
    m_puser = LineEdit(page, QStringLiteral("E_puser"));
    m_ppsw = LineEdit(page, QStringLiteral("E_ppsw"));
    m_psurl = LineEdit(page, QStringLiteral("E_psurl"));
    m_pfiles = LineEdit(page, QStringLiteral("E_pfiles"));
    const std::pair<const char*, QLineEdit*> names[] = {
        {"标题发布参数名:", m_ptitle}, {"正文发布参数名:", m_pcontent},  {"用户发布参数名:", m_puser},
        {"密码发布参数名:", m_ppsw},   {"文章网址发布参数名:", m_psurl}, {"文件列表发布参数名:", m_pfiles}};
    // Two pairs per row: pair i goes to row i/2 with its label in column (i%2)*2 and its field
    // beside it, so the password name (i=3) lands in row 1, columns 2 and 3.
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(names[i].first), page), i / 2, (i % 2) * 2);
        grid->addWidget(names[i].second, i / 2, (i % 2) * 2 + 1);
    }
    // The help button sits in column 4 of row 0, to the right of the second pair.
    grid->addWidget(
        helpButton(page, "Btn_help_names", QStringLiteral("帮助：发布设置-发布项"),
                   helpText({"发布参数名：",
                             "　　标题、正文、文章网址参数名是目标网站接收标题、正文和来源网址的参数名称，参"
                             "数取值中没有设置时自动以对应数据项的内容发送；",
                             "　　用户、密码参数名与帐号密码队列配合使用，每次发布随机选用一个账号；",
                             "　　文件列表参数名用于发送已上传文件的网址列表；",
                             "　　参数名不能含有< > = / @ % '等符号。"})),
        0, 4);
    // The parameter grid edits its own copy of the rule's parameters; bindControls connects its
    // change, save, export and import signals.
    m_grid = new PostParamGrid(page);
    auto* gridLabel = new QLabel(QStringLiteral("参数取值: *"), page);
    grid->addWidget(gridLabel, 3, 0, 1, 3);
    grid->addWidget(
        helpButton(
            page, "Btn_help_params", QStringLiteral("帮助：发布配置-参数取值"),
            helpText({"参数取值：",
                      "　　每行一个发送的参数，左列为参数名，右列为取值；取值中可以使用数据项标记<[数据项名]>"
                      "、随机标记和时间标记，点击取值栏的“...”按钮打开编辑窗；",
                      "　　用户、密码和文件列表参数不能在此设置，标题、正文和文章网址参数的取值不能为空；",
                      "　　修改后请点击“保存”。"})),
        3, 4);
    // Row 4 holds the grid across all five columns and takes the spare height; columns 1 and 3,
    // the name fields, share the spare width.
    grid->addWidget(m_grid, 4, 0, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    return page;
}

} // namespace mossgrove
