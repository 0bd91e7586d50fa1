// The publishing rule editor's window: its controls and their layout.
#include "config/frm_pz_post.h"

#include "config/frm_help.h"
#include "config/frm_pz_post_fields.h"
#include "config/frm_pz_post_grid.h"
#include "config/grouptree.h"
#include "config/rowwidgets.h"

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

namespace {

// Help texts: lines joined by CR LF, explanations indented by two ideographic spaces.
QString helpText(std::initializer_list<const char*> lines)
{
    QStringList joined;
    for (const char* line : lines)
        joined << QString::fromUtf8(line);
    return joined.join(QStringLiteral("\r\n"));
}

QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength = 0)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QSpinBox* spinBox(QWidget* parent, const char* name, int least, int most, int nullValue)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(least, most);
    spin->setProperty("nullValue", nullValue);
    spin->setMinimumWidth(90);
    return spin;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return edit;
}

QLabel* note(QWidget* parent, const QString& text, bool wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray"));
    label->setWordWrap(wrap);
    return label;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretch = false)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch(1);
    return layout;
}

} // namespace

TFrm_pz_post::TFrm_pz_post(PostEditorContext context, QWidget* parent)
    : QDialog(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("Frm_pz_post"));
    setWindowTitle(QStringLiteral("发布配置"));
    setModal(true);

    m_model = new QSqlTableModel(this, m_ctx.db);
    m_model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->setItemDelegate(new PostFieldDelegate(m_mapper));

    m_tree = new GroupTree(GroupKind::Post, this);
    m_tree->setObjectName(QStringLiteral("T_post"));
    m_tree->setDatabase(m_ctx.db);
    m_tree->setEditorModel(m_model);
    auto* newRule = new QPushButton(QStringLiteral("新建规则"), this);
    newRule->setObjectName(QStringLiteral("Btn_new"));
    connect(newRule, &QPushButton::clicked, m_tree, [this] { m_tree->addRow(); });
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_tree, 1);
    leftLayout->addWidget(note(left, QStringLiteral("在上方单击鼠标右键操作更多")));
    leftLayout->addWidget(newRule);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("DBText_name"));
    m_name->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PC_post"));
    m_tabs->addTab(buildBasicTab(), QStringLiteral("基本设置"));
    m_tabs->addTab(buildParamsTab(), QStringLiteral("发布项"));
    m_tabs->addTab(buildAccountsTab(), QStringLiteral("账号密码"));
    m_tabs->addTab(buildTranslationTab(), QStringLiteral("语言翻译"));
    m_tabs->addTab(buildFtpTab(), QStringLiteral("文件上传"));
    m_tabs->addTab(buildWebTab(), QStringLiteral("模拟Web发布"));

    m_details = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(m_details);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(m_name);
    detailLayout->addWidget(m_tabs, 1);

    left->setFixedWidth(180);
    auto* sides = new QHBoxLayout;
    sides->addWidget(left);
    sides->addWidget(m_details, 1);

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("Btn_ok"));
    m_apply = new QPushButton(QStringLiteral("应用"), this);
    m_apply->setObjectName(QStringLiteral("Btn_apply"));
    m_apply->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("Btn_cancel"));
    for (QPushButton* b : {m_ok, m_apply, m_cancel})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides, 1);
    layout->addLayout(buttons);
    setFixedSize(860, 600);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buildTreeActions();
    bindControls();
    watchFieldChecks();
}

TFrm_pz_post::~TFrm_pz_post() = default;

QPushButton* TFrm_pz_post::helpButton(QWidget* parent, const char* name, const QString& title,
                                      const QString& text)
{
    auto* button = new QPushButton(QStringLiteral("?"), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(title);
    button->setFixedWidth(26);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [title, text] { ShowHelp(title, text); });
    return button;
}

QWidget* TFrm_pz_post::buildBasicTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_urlpost = lineEdit(page, "E_URLpost");
    m_urlpost->setToolTip(QStringLiteral("发布网址不带参数，数据项之外的参数在“参数取值-附加参数”中设置"));
    m_urlpost->setPlaceholderText(QStringLiteral("必填"));
    m_urlchk = lineEdit(page, "E_URLchk");
    auto* titleTag = new QToolButton(page);
    titleTag->setObjectName(QStringLiteral("Btn_title"));
    titleTag->setText(QStringLiteral("文章标题"));
    titleTag->setToolTip(QStringLiteral("插入文章标题标记<%title%>"));
    connect(titleTag, &QToolButton::clicked, this, [this] {
        m_urlchk->insert(QStringLiteral("<%title%>"));
        m_urlchk->setFocus();
        markChanged();
    });
    m_urlfile = lineEdit(page, "E_URLfile");
    auto* postLabel = new QLabel(QStringLiteral("发布网址: *"), page);
    grid->addWidget(postLabel, 0, 0);
    grid->addWidget(m_urlpost, 0, 1, 1, 4);
    grid->addWidget(
        helpButton(page, "Btn_help_urlpost", QStringLiteral("帮助：发布设置-发布网址"),
                   helpText({"发布网址：",
                             "　　接收发布数据的网址（发布接口文件或网站发布表单的提交地址），不带参数；",
                             "　　数据项之外的参数在“发布项-参数取值”中设置。"})),
        0, 5);
    grid->addWidget(new QLabel(QStringLiteral("检查网址:"), page), 1, 0);
    grid->addLayout(row({m_urlchk, titleTag}), 1, 1, 1, 4);
    grid->addWidget(
        helpButton(
            page, "Btn_help_urlchk", QStringLiteral("帮助：发布配置-检查网址"),
            helpText({"检查网址：",
                      "　　发布前询问目标网站是否已有同标题的文章，文章标题以标记<%title%>代入，例如：",
                      "　　http://www.site.com/chk.php?title=<%title%>",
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
    m_isubb = checkBox(page, "CK_isubb", QStringLiteral("使用UBB代码格式"));
    m_iscrlf = checkBox(page, "CK_iscrlf", QStringLiteral("保留换行符"));
    grid->addWidget(new QLabel(QStringLiteral("编码转换:"), page), 3, 0);
    grid->addLayout(row({m_codepage, m_isubb, m_iscrlf}, true), 3, 1, 1, 5);

    auto* dirs = new QGroupBox(QStringLiteral("在FTP路径及显示URL下建立子目录"), page);
    m_ymupdir = new RadioValueGroup(dirs);
    m_ymupdir->setObjectName(QStringLiteral("RG_ymupdir"));
    const char* dirTexts[] = {"不使用", "格式：年月", "格式：年月/日", "格式：年/月/日", "格式：年/月日"};
    for (int i = 0; i < 5; ++i)
        m_ymupdir->addValue(QStringLiteral("RB_ymupdir%1").arg(i), QString::fromUtf8(dirTexts[i]), i);
    (new QVBoxLayout(dirs))->addWidget(m_ymupdir);
    grid->addWidget(dirs, 4, 0, 1, 6);

    m_lenTs = spinBox(page, "SE_Len_t_s", 0, 99999, 0);
    m_lenTl = spinBox(page, "SE_Len_t_l", 1, 99999, 200);
    m_lenCs = spinBox(page, "SE_Len_c_s", 0, 9999999, 0);
    // The column is a 32-bit integer, as is the record that reads it.
    m_lenCl = spinBox(page, "SE_len_c_l", 1, 2147483647, 5000);
    m_lenCl->setMinimumWidth(110);
    m_iscut = checkBox(page, "CK_iscut", QStringLiteral("自动截断"));
    grid->addWidget(new QLabel(QStringLiteral("标题发布字数范围:"), page), 5, 0);
    grid->addLayout(row({m_lenTs, new QLabel(QStringLiteral("至"), page), m_lenTl,
                         new QLabel(QStringLiteral("字"), page)},
                        true),
                    5, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("正文发布字数范围:"), page), 6, 0);
    grid->addLayout(
        row({m_lenCs, new QLabel(QStringLiteral("至"), page), m_lenCl, new QLabel(QStringLiteral("字"), page),
             note(page, QStringLiteral("（1字=2字节）")), m_iscut},
            true),
        6, 1, 1, 5);

    auto* reply = new QGroupBox(QStringLiteral("回复"), page);
    auto* replyGrid = new QGridLayout(reply);
    m_isreply = checkBox(reply, "CK_isreply", QStringLiteral("启用独立回复"));
    m_urlreply = lineEdit(reply, "E_URLreply", 250);
    m_replyfield = lineEdit(reply, "E_replyfield", 50);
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
    replyGrid->addLayout(row({m_replyfield, note(reply, QStringLiteral("(非数据项名)"))}, true), 2, 1, 1, 3);
    replyGrid->setColumnStretch(2, 1);
    grid->addWidget(reply, 7, 0, 1, 6);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    return page;
}

QWidget* TFrm_pz_post::buildParamsTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_ptitle = lineEdit(page, "E_ptitle");
    m_pcontent = lineEdit(page, "E_pcontent");
    m_puser = lineEdit(page, "E_puser");
    m_ppsw = lineEdit(page, "E_ppsw");
    m_psurl = lineEdit(page, "E_psurl");
    m_pfiles = lineEdit(page, "E_pfiles");
    const std::pair<const char*, QLineEdit*> names[] = {
        {"标题发布参数名:", m_ptitle}, {"正文发布参数名:", m_pcontent},  {"用户发布参数名:", m_puser},
        {"密码发布参数名:", m_ppsw},   {"文章网址发布参数名:", m_psurl}, {"文件列表发布参数名:", m_pfiles}};
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(names[i].first), page), i / 2, (i % 2) * 2);
        grid->addWidget(names[i].second, i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(
        helpButton(page, "Btn_help_names", QStringLiteral("帮助：发布设置-发布项"),
                   helpText({"发布参数名：",
                             "　　标题、正文、文章网址参数名是目标网站接收标题、正文和来源网址的参数名称，参"
                             "数取值中没有设置时自动以对应数据项的内容发送；",
                             "　　用户、密码参数名与帐号密码队列配合使用，每次发布随机选用一个账号；",
                             "　　文件列表参数名用于发送已上传文件的网址列表；",
                             "　　参数名不能含有< > = / @ % '等符号。"})),
        0, 4);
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
    grid->addWidget(m_grid, 4, 0, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TFrm_pz_post::buildAccountsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_userlist = memo(page, "M_userlist");
    m_userlist->setPlaceholderText(QStringLiteral("用户名=密码"));
    m_accountmod = checkBox(page, "CK_accountmod", QStringLiteral("发布和回复使用相同账号"));
    layout->addLayout(row({new QLabel(QStringLiteral("帐号密码队列:"), page),
                           note(page, QStringLiteral("每行一个账号，格式：用户名=密码"))},
                          true));
    layout->addWidget(m_userlist, 1);
    auto* bottom = row({m_accountmod}, true);
    bottom->addWidget(helpButton(
        page, "Btn_help_userlist", QStringLiteral("帮助：发布配置-帐号密码队列"),
        helpText(
            {"帐号密码队列：", "　　每行一个账号，格式为：用户名=密码；",
             "　　发布时随机选用一个账号，需同时设置发布项中的用户发布参数名和密码发布参数名；",
             "　　选择“发布和回复使用相同账号”时，回复使用发布文章的账号，否则每条回复重新随机选用。"})));
    layout->addLayout(bottom);
    return page;
}

QWidget* TFrm_pz_post::buildTranslationTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* services = new QGroupBox(QStringLiteral("翻译平台"), page);
    m_transmod = new RadioValueGroup(services);
    m_transmod->setObjectName(QStringLiteral("RG_transmod"));
    m_transmod->addValue(QStringLiteral("RB_google"), QStringLiteral("谷歌"), 0);
    m_transmod->addValue(QStringLiteral("RB_youdao"), QStringLiteral("有道"), 1);
    m_transmod->addValue(QStringLiteral("RB_local"), QStringLiteral("本地"), 2);
    (new QVBoxLayout(services))->addWidget(m_transmod);
    grid->addWidget(services, 0, 0, 1, 3);

    using Entry = std::pair<const char*, int>;
    const std::vector<Entry> lists[3] = {
        {{"不翻译", 0},
         {"中文到英文", 1},
         {"英文到简体中文", 2},
         {"英文到繁体中文", 3},
         {"中文到简体中文", 4},
         {"中文到繁体中文", 5},
         {"中文到日文", 6},
         {"日文到中文", 7}},
        {{"不翻译", 0}, {"中文到英文", 1}, {"英文到中文", 2}, {"中文到日文", 6}, {"日文到中文", 7}},
        {{"不翻译", 0}, {"简体中文到繁体中文", 1}, {"繁体中文到简体中文", 2}}};
    const char* listNames[] = {"CB_langgoogle", "CB_langyoudao", "CB_langlocal"};
    auto* languages = new QHBoxLayout;
    for (int s = 0; s < 3; ++s) {
        m_languages[s] = new ValueCombo(page);
        m_languages[s]->setObjectName(QLatin1String(listNames[s]));
        m_languages[s]->setMinimumWidth(180);
        for (const auto& [text, value] : lists[s])
            m_languages[s]->addValue(QString::fromUtf8(text), value);
        languages->addWidget(m_languages[s]);
    }
    languages->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("翻译语言:"), page), 1, 0);
    grid->addLayout(languages, 1, 1, 1, 2);

    m_transparas = memo(page, "M_TransParas");
    grid->addWidget(new QLabel(QStringLiteral("翻译对象参数名:"), page), 2, 0, Qt::AlignTop);
    grid->addWidget(m_transparas, 2, 1);
    grid->addWidget(
        helpButton(page, "Btn_help_transparas", QStringLiteral("帮助：发布配置-翻译对象参数表"),
                   helpText({"翻译对象参数名：", "　　需要翻译的参数名称，每行一个，例如标题和正文的参数名；",
                             "　　翻译语言为“不翻译”时不翻译任何参数；",
                             "　　标题参数的译文同时用于检查网址和标题字数检查。"})),
        2, 2, Qt::AlignTop);
    grid->addWidget(
        note(page, QStringLiteral("鉴于翻译平台对于HTML代码处理不准确，建议仅对纯文字内容使用翻译。"), true),
        3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* TFrm_pz_post::buildFtpTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_ftp = checkBox(page, "CK_FTP", QStringLiteral("使用FTP上传文件"));
    grid->addWidget(m_ftp, 0, 0, 1, 4);
    m_ftpserver = lineEdit(page, "E_FTPserver");
    m_ftpport = spinBox(page, "SE_FTPport", 1, 99999, 21);
    m_ftpuser = lineEdit(page, "E_FTPuser");
    m_ftppsw = lineEdit(page, "E_FTPpsw");
    m_ftppsw->setEchoMode(QLineEdit::Password);
    m_pathfile = lineEdit(page, "E_pathfile");
    m_ftpdelay = spinBox(page, "SE_ftpdelay", 0, 9999, 0);
    grid->addWidget(new QLabel(QStringLiteral("FTP服务器地址:"), page), 1, 0);
    grid->addWidget(m_ftpserver, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("端口:"), page), 1, 2);
    grid->addWidget(m_ftpport, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("FTP用户名:"), page), 2, 0);
    grid->addWidget(m_ftpuser, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("FTP密码:"), page), 2, 2);
    grid->addWidget(m_ftppsw, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("远程FTP目录（非网站URL）"), page), 3, 0);
    grid->addWidget(m_pathfile, 3, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("FTP延时:"), page), 4, 0);
    grid->addLayout(row({m_ftpdelay, new QLabel(QStringLiteral("秒"), page)}, true), 4, 1);
    m_ftppasv = new RadioValueGroup(page);
    m_ftppasv->setObjectName(QStringLiteral("RG_FTPpasv"));
    m_ftppasv->addValue(QStringLiteral("RB_port"), QStringLiteral("PORT"), 0);
    m_ftppasv->addValue(QStringLiteral("RB_pasv"), QStringLiteral("PASV"), 1);
    m_ftppasv->addValue(QStringLiteral("RB_auto"), QStringLiteral("自动"), 2);
    grid->addWidget(new QLabel(QStringLiteral("连接方式:"), page), 4, 2);
    grid->addWidget(m_ftppasv, 4, 3);

    auto* proxy = new QGroupBox(page);
    auto* proxyGrid = new QGridLayout(proxy);
    m_ftpisproxy = new ValueCombo(proxy);
    m_ftpisproxy->setObjectName(QStringLiteral("CB_ftpisproxy"));
    m_ftpisproxy->addValue(QStringLiteral("不使用代理服务器"), 0);
    m_ftpisproxy->addValue(QStringLiteral("启用HTTP代理设置"), 1);
    m_ftpisproxy->addValue(QStringLiteral("启用socket5代理服务器"), 2);
    m_proxyurl = lineEdit(proxy, "E_ftpproxyurl", 200);
    m_proxyport = spinBox(proxy, "SE_ftpproxyport", 1, 99999, 80);
    m_proxyuser = lineEdit(proxy, "E_ftpproxyuser", 100);
    m_proxypwd = lineEdit(proxy, "E_ftpproxypwd", 100);
    m_proxypwd->setEchoMode(QLineEdit::Password);
    proxyGrid->addWidget(new QLabel(QStringLiteral("FTP代理设置:"), proxy), 0, 0);
    proxyGrid->addWidget(m_ftpisproxy, 0, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("代理服务器地址:"), proxy), 1, 0);
    proxyGrid->addWidget(m_proxyurl, 1, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("端口:"), proxy), 1, 2);
    proxyGrid->addWidget(m_proxyport, 1, 3);
    proxyGrid->addWidget(new QLabel(QStringLiteral("代理用户:"), proxy), 2, 0);
    proxyGrid->addWidget(m_proxyuser, 2, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("代理密码:"), proxy), 2, 2);
    proxyGrid->addWidget(m_proxypwd, 2, 3);
    proxyGrid->setColumnStretch(1, 1);
    grid->addWidget(proxy, 5, 0, 1, 4);

    grid->addWidget(
        note(page,
             QStringLiteral("图片等文件俱使用FTP上传，以确保安全稳定，避免大文件上传拖死网站，不占资源。"
                            "独立服务器或虚拟主机皆有FTP，请询问服务器管理员或虚拟主机提供商。"),
             true),
        6, 0, 1, 4);
    grid->addWidget(
        note(page,
             QStringLiteral("远程FTP目录从FTP站点根目录开始，通常以/开头，并且与网站根目录不一致，"
                            "如果前面选择了自动按年月建立文件夹，则此处路径填到年月文件夹上一级"),
             true),
        7, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    return page;
}

QWidget* TFrm_pz_post::buildWebTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_isloginpost = checkBox(page, "CK_isloginpost", QStringLiteral("启用模拟Web发布"));
    grid->addWidget(m_isloginpost, 0, 0, 1, 2);
    grid->addWidget(
        helpButton(page, "Btn_help_loginpost", QStringLiteral("帮助：发布配置-模拟发布"),
                   helpText({"模拟Web发布：",
                             "　　以用户登录方式使用网站本身的发布表单发布文章：填写登录网址，点击“获取登录Co"
                             "okies”，在浏览窗口中登录网站后获取Cookies；",
                             "　　发布网址填写发布表单提交的地址，表单的各个字段在发布项的参数取值中设置；",
                             "　　模拟Web发布与独立回复不能同时启用。"})),
        0, 3);
    m_postaddurl = lineEdit(page, "E_postaddurl");
    m_getcookies = new QPushButton(QStringLiteral("获取登录Cookies"), page);
    m_getcookies->setObjectName(QStringLiteral("Btn_getcookies"));
    m_getcookies->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("登录网址"), page), 1, 0);
    grid->addWidget(m_postaddurl, 1, 1);
    grid->addWidget(m_getcookies, 1, 2, 1, 2);
    m_postcookies = memo(page, "M_postcookies");
    m_postcookies->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    grid->addWidget(new QLabel(QStringLiteral("编辑发布COOKIES"), page), 2, 0, Qt::AlignTop);
    grid->addWidget(m_postcookies, 2, 1, 1, 3);
    const QString markerTitle = QStringLiteral("帮助：发布配置-发布成功特征码");
    const QString markerText =
        helpText({"发布成功特征代码：",
                  "　　发布后目标网站返回的页面中表示发布成功的文字，返回内容含有该文字时视为发布成功；为空时"
                  "只有返回内容为空才视为成功。",
                  "", "来源网址（Referer）：",
                  "　　发布请求发送的来源网址，通常填写发布表单所在页面的网址；为空时不发送。"});
    m_postokcode = lineEdit(page, "E_postokcode");
    grid->addWidget(new QLabel(QStringLiteral("发布成功特征代码"), page), 3, 0);
    grid->addWidget(m_postokcode, 3, 1, 1, 2);
    grid->addWidget(helpButton(page, "Btn_help_okcode", markerTitle, markerText), 3, 3);
    m_postreferer = lineEdit(page, "E_postreferer");
    grid->addWidget(new QLabel(QStringLiteral("来源网址（Referer）"), page), 4, 0);
    grid->addWidget(m_postreferer, 4, 1, 1, 2);
    grid->addWidget(helpButton(page, "Btn_help_referer", markerTitle, markerText), 4, 3);
    grid->addWidget(
        note(page,
             QStringLiteral("1.本功能以用户登录方式，使用网站本身的发布程序发布文章，适用于大部分网站程序"),
             true),
        5, 0, 1, 4);
    grid->addWidget(
        note(page, QStringLiteral("2.本功能类似发帖机，请大家勿将其用来在别人的网站作广告群发或恶意灌水"),
             true),
        6, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

} // namespace mossgrove
