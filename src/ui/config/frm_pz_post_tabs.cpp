// The publishing rule editor's window: the accounts, translation, upload and web
// publishing tabs.
#include "config/frm_pz_post.h"
#include "config/frm_pz_post_fields.h"
#include "config/rowwidgets.h"
#include "config/widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mossgrove {

using namespace postform;

// Builds the accounts page: a header row, the list editor taking all spare height, and a bottom
// row with the shared-account checkbox and its help button. The editors are kept in m_userlist and
// m_accountmod, and the page is returned for the caller to place.
QWidget* TFrm_pz_post::buildAccountsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_userlist = Memo(page, QStringLiteral("M_userlist"));
    m_userlist->setPlaceholderText(QStringLiteral("用户名=密码"));
    m_accountmod = CheckBox(page, QStringLiteral("CK_accountmod"), QStringLiteral("发布和回复使用相同账号"));
    layout->addLayout(Row({new QLabel(QStringLiteral("帐号密码队列:"), page),
                           Note(page, QStringLiteral("每行一个账号，格式：用户名=密码"))},
                          true));
    // Stretch factor 1 gives all spare height to the list, so the header and bottom rows keep
    // their natural size.
    layout->addWidget(m_userlist, 1);
    // The help button is appended to the row after the row is built, so it sits to the right of
    // the checkbox.
    auto* bottom = Row({m_accountmod}, true);
    bottom->addWidget(helpButton(
        page, "Btn_help_userlist", QStringLiteral("帮助：发布配置-帐号密码队列"),
        helpText(
            {"帐号密码队列：", "　　每行一个账号，格式为：用户名=密码；",
             "　　发布时随机选用一个账号，需同时设置发布项中的用户发布参数名和密码发布参数名；",
             "　　选择“发布和回复使用相同账号”时，回复使用发布文章的账号，否则每条回复重新随机选用。"})));
    layout->addLayout(bottom);
    return page;
}

// Builds the translation page on a three-column grid. Row 0 holds the platform choice across all
// columns, row 1 one language list per platform, row 2 the parameter-name editor with its help
// button in column 2, and row 3 a note under columns 1 and 2.
QWidget* TFrm_pz_post::buildTranslationTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* services = new QGroupBox(QStringLiteral("翻译平台"), page);
    // Each platform option carries a number besides its object name and caption: 0 for 谷歌, 1 for
    // 有道, 2 for 本地.
    m_transmod = new RadioValueGroup(services);
    m_transmod->setObjectName(QStringLiteral("RG_transmod"));
    m_transmod->addValue(QStringLiteral("RB_google"), QStringLiteral("谷歌"), 0);
    m_transmod->addValue(QStringLiteral("RB_youdao"), QStringLiteral("有道"), 1);
    m_transmod->addValue(QStringLiteral("RB_local"), QStringLiteral("本地"), 2);
    (new QVBoxLayout(services))->addWidget(m_transmod);
    grid->addWidget(services, 0, 0, 1, 3);

    using Entry = std::pair<const char*, int>;
    // One list per platform, in the same order as the platform numbers 0 to 2 and the combo names
    // below. A number means what its own list's label says: 6 is 中文到日文 in the first two lists,
    // while 1 is 中文到英文 there but 简体中文到繁体中文 in the third. The second list skips 3 to 5, so its
    // numbers are not positions.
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
    // Index-aligned with lists and m_languages; the loop writes m_languages[0] to [2], so that
    // member needs at least three slots.
    const char* listNames[] = {"CB_langgoogle", "CB_langyoudao", "CB_langlocal"};
    auto* languages = new QHBoxLayout;
    // All three combos are built and laid side by side in the same row, whichever platform is
    // chosen.
    for (int s = 0; s < 3; ++s) {
        m_languages[s] = new ValueCombo(page);
        m_languages[s]->setObjectName(QLatin1String(listNames[s]));
        m_languages[s]->setMinimumWidth(180);
        // The labels are narrow literals, so each is read as UTF-8 before it becomes the combo's
        // text.
        for (const auto& [text, value] : lists[s])
            m_languages[s]->addValue(QString::fromUtf8(text), value);
        languages->addWidget(m_languages[s]);
    }
    // The trailing stretch keeps the combos packed to the left at their minimum width instead of
    // spreading across the row.
    languages->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("翻译语言:"), page), 1, 0);
    grid->addLayout(languages, 1, 1, 1, 2);

    m_transparas = Memo(page, QStringLiteral("M_TransParas"));
    // Top alignment keeps the label level with the editor's first line rather than centred on its
    // height.
    grid->addWidget(new QLabel(QStringLiteral("翻译对象参数名:"), page), 2, 0, Qt::AlignTop);
    grid->addWidget(m_transparas, 2, 1);
    grid->addWidget(
        helpButton(page, "Btn_help_transparas", QStringLiteral("帮助：发布配置-翻译对象参数表"),
                   helpText({"翻译对象参数名：", "　　需要翻译的参数名称，每行一个，例如标题和正文的参数名；",
                             "　　翻译语言为“不翻译”时不翻译任何参数；",
                             "　　标题参数的译文同时用于检查网址和标题字数检查。"})),
        2, 2, Qt::AlignTop);
    grid->addWidget(
        Note(page, QStringLiteral("鉴于翻译平台对于HTML代码处理不准确，建议仅对纯文字内容使用翻译。"), true),
        3, 1, 1, 2);
    // Column 1 takes the spare width, and row 2, the editor's row, takes the spare height.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

// Builds the upload page on a four-column grid of label and field pairs in columns 0-1 and 2-3.
// Rows 1 to 4 hold the server, account, remote folder, delay and connection mode, row 5 the proxy
// box and rows 6 and 7 notes. Row 8 is left empty to take the spare height.
QWidget* TFrm_pz_post::buildFtpTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_ftp = CheckBox(page, QStringLiteral("CK_FTP"), QStringLiteral("使用FTP上传文件"));
    grid->addWidget(m_ftp, 0, 0, 1, 4);
    m_ftpserver = LineEdit(page, QStringLiteral("E_FTPserver"));
    m_ftpport = SpinBox(page, QStringLiteral("SE_FTPport"), 1, 99999, 21, 90);
    m_ftpuser = LineEdit(page, QStringLiteral("E_FTPuser"));
    m_ftppsw = LineEdit(page, QStringLiteral("E_FTPpsw"));
    // Password echo only masks what is shown; text() still returns the typed password.
    m_ftppsw->setEchoMode(QLineEdit::Password);
    m_pathfile = LineEdit(page, QStringLiteral("E_pathfile"));
    m_ftpdelay = SpinBox(page, QStringLiteral("SE_ftpdelay"), 0, 9999, 0, 90);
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
    // The delay box and its unit label share cell (4, 1) through one row layout.
    grid->addLayout(Row({m_ftpdelay, new QLabel(QStringLiteral("秒"), page)}, true), 4, 1);
    // The connection mode is numbered 0 for PORT, 1 for PASV and 2 for 自动.
    m_ftppasv = new RadioValueGroup(page);
    m_ftppasv->setObjectName(QStringLiteral("RG_FTPpasv"));
    m_ftppasv->addValue(QStringLiteral("RB_port"), QStringLiteral("PORT"), 0);
    m_ftppasv->addValue(QStringLiteral("RB_pasv"), QStringLiteral("PASV"), 1);
    m_ftppasv->addValue(QStringLiteral("RB_auto"), QStringLiteral("自动"), 2);
    grid->addWidget(new QLabel(QStringLiteral("连接方式:"), page), 4, 2);
    grid->addWidget(m_ftppasv, 4, 3);

    auto* proxy = new QGroupBox(page);
    auto* proxyGrid = new QGridLayout(proxy);
    // Proxy choices are numbered 0 for none, 1 for HTTP and 2 for socks5; the address, port and
    // login fields below sit in the same box.
    m_ftpisproxy = new ValueCombo(proxy);
    m_ftpisproxy->setObjectName(QStringLiteral("CB_ftpisproxy"));
    m_ftpisproxy->addValue(QStringLiteral("不使用代理服务器"), 0);
    m_ftpisproxy->addValue(QStringLiteral("启用HTTP代理设置"), 1);
    m_ftpisproxy->addValue(QStringLiteral("启用socket5代理服务器"), 2);
    m_proxyurl = LineEdit(proxy, QStringLiteral("E_ftpproxyurl"), 200);
    m_proxyport = SpinBox(proxy, QStringLiteral("SE_ftpproxyport"), 1, 99999, 80, 90);
    m_proxyuser = LineEdit(proxy, QStringLiteral("E_ftpproxyuser"), 100);
    m_proxypwd = LineEdit(proxy, QStringLiteral("E_ftpproxypwd"), 100);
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
    // Inside the box, column 1 (address and user) takes the spare width.
    proxyGrid->setColumnStretch(1, 1);
    // The proxy box spans all four columns of the outer grid, below the delay row.
    grid->addWidget(proxy, 5, 0, 1, 4);

    grid->addWidget(
        Note(page,
             QStringLiteral("图片等文件俱使用FTP上传，以确保安全稳定，避免大文件上传拖死网站，不占资源。"
                            "独立服务器或虚拟主机皆有FTP，请询问服务器管理员或虚拟主机提供商。"),
             true),
        6, 0, 1, 4);
    grid->addWidget(
        Note(page,
             QStringLiteral("远程FTP目录从FTP站点根目录开始，通常以/开头，并且与网站根目录不一致，"
                            "如果前面选择了自动按年月建立文件夹，则此处路径填到年月文件夹上一级"),
             true),
        7, 0, 1, 4);
    // Column 1 stretches so the server, user and folder fields widen with the window. Row 8 has no
    // widgets, and its stretch pushes every filled row up.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    return page;
}

// Builds the web publishing page on a four-column grid. Labels go in column 0 and editors start in
// column 1; row 1 puts the cookie button in columns 2-3, and help buttons sit in column 3. Two
// notes close the page in rows 5 and 6.
QWidget* TFrm_pz_post::buildWebTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_isloginpost = CheckBox(page, QStringLiteral("CK_isloginpost"), QStringLiteral("启用模拟Web发布"));
    grid->addWidget(m_isloginpost, 0, 0, 1, 2);
    grid->addWidget(
        helpButton(page, "Btn_help_loginpost", QStringLiteral("帮助：发布配置-模拟发布"),
                   helpText({"模拟Web发布：",
                             "　　以用户登录方式使用网站本身的发布表单发布文章：填写登录网址，点击“获取登录Co"
                             "okies”，在浏览窗口中登录网站后获取Cookies；",
                             "　　发布网址填写发布表单提交的地址，表单的各个字段在发布项的参数取值中设置；",
                             "　　模拟Web发布与独立回复不能同时启用。"})),
        0, 3);
    m_postaddurl = LineEdit(page, QStringLiteral("E_postaddurl"));
    // Turning off auto-default keeps the button from becoming the default one that Enter in a
    // field would press.
    m_getcookies = new QPushButton(QStringLiteral("获取登录Cookies"), page);
    m_getcookies->setObjectName(QStringLiteral("Btn_getcookies"));
    m_getcookies->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("登录网址"), page), 1, 0);
    grid->addWidget(m_postaddurl, 1, 1);
    grid->addWidget(m_getcookies, 1, 2, 1, 2);
    m_postcookies = Memo(page, QStringLiteral("M_postcookies"));
    // Wrapping at the widget's width keeps a long cookie line readable without horizontal
    // scrolling.
    m_postcookies->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    grid->addWidget(new QLabel(QStringLiteral("编辑发布COOKIES"), page), 2, 0, Qt::AlignTop);
    grid->addWidget(m_postcookies, 2, 1, 1, 3);
    // One title and one text serve both help buttons, in rows 3 and 4, because the text explains
    // both the success marker and the Referer field.
    const QString markerTitle = QStringLiteral("帮助：发布配置-发布成功特征码");
    const QString markerText =
        helpText({"发布成功特征代码：",
                  "　　发布后目标网站返回的页面中表示发布成功的文字，返回内容含有该文字时视为发布成功；为空时"
                  "只有返回内容为空才视为成功。",
                  "", "来源网址（Referer）：",
                  "　　发布请求发送的来源网址，通常填写发布表单所在页面的网址；为空时不发送。"});
    m_postokcode = LineEdit(page, QStringLiteral("E_postokcode"));
    grid->addWidget(new QLabel(QStringLiteral("发布成功特征代码"), page), 3, 0);
    grid->addWidget(m_postokcode, 3, 1, 1, 2);
    grid->addWidget(helpButton(page, "Btn_help_okcode", markerTitle, markerText), 3, 3);
    m_postreferer = LineEdit(page, QStringLiteral("E_postreferer"));
    grid->addWidget(new QLabel(QStringLiteral("来源网址（Referer）"), page), 4, 0);
    grid->addWidget(m_postreferer, 4, 1, 1, 2);
    grid->addWidget(helpButton(page, "Btn_help_referer", markerTitle, markerText), 4, 3);
    grid->addWidget(
        Note(page,
             QStringLiteral("1.本功能以用户登录方式，使用网站本身的发布程序发布文章，适用于大部分网站程序"),
             true),
        5, 0, 1, 4);
    grid->addWidget(
        Note(page, QStringLiteral("2.本功能类似发帖机，请大家勿将其用来在别人的网站作广告群发或恶意灌水"),
             true),
        6, 0, 1, 4);
    // Column 1 takes the spare width, and row 2, the cookie editor's row, takes the spare height.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

} // namespace mossgrove
