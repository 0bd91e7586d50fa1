#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace mossgrove {

// Fixed data item names, shared by the collection and publishing stages.
namespace items {
inline const QString kTitle = QStringLiteral("标题");
inline const QString kContent = QStringLiteral("正文");
inline const QString kThumbnail = QStringLiteral("缩略图");
inline const QString kArticleUrl = QStringLiteral("文章网址");
inline const QString kListUrl = QStringLiteral("列表网址");
inline const QString kExtra1 = QStringLiteral("附加信息1");
inline const QString kExtra2 = QStringLiteral("附加信息2");
inline const QString kExtra3 = QStringLiteral("附加信息3");
} // namespace items

// How a data item is referenced in templates: <[name]>.
inline QString ItemTag(const QString& name)
{
    return QStringLiteral("<[") + name + QStringLiteral("]>");
}

// The settings row of table base, re-read before every stage.
struct TRDATABASE
{
    bool found = false;
    QString reserved;
    QString username;
    QString pwd;
    QString lockpwd;
    QString Trojancode;
    QString userAgent;
    int delaytime = 30;
    int trymax = 2; // attempts of a network operation: the stored retries + 1
    int isproxy = 0;
    QString proxyURL;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    bool proxyget = false;
    QString recplansel;
    QString timerActivatedPlans = QStringLiteral(",");
    bool isloginrun = false;
    bool ismini = false;
    bool isauto = false;
    bool autoupdate = false;
    QString timedPlans; // ",id,id," of the plans with a time window
    int reccj = 0;
    int recmg = 0;
    int recpost = 0;
    int recplan = 0;
    int readtimeout = 60;
    int Reserve2 = 0;
    QString Reserve3;
    QString transrule;
    QString transrule2;
    QString transruleyd;
    bool istrimrule = false;
    QString acceptlan;
    QString Reserve1;
};

struct TRDataPlan
{
    bool loaded = false;
    QString error;
    int id = 0;
    QString name;
    std::optional<int> rulecj; // unset when the column is NULL
    std::optional<int> rulemg;
    std::optional<int> rulepost;
    int ymdir = 0;
    bool deldownfile = false;
    bool forcepost = false;
    bool delerrfile = false;
    bool selfchk = false;
    int chkmode = 0;
    QString prename;
    QString filepath;
    bool postsort = false;
    int plandelay = 30;
    bool istime = false;
    QString autotime;
    int dayaction = 0;
    int postnum = 0;
    bool keepfilename = false;
};

struct TRDataCj
{
    bool loaded = false;
    QString error;
    int id = 0;
    QString name;
    QString Urllist;
    QString RLlist;
    QString RLlisttitle;
    QString Urlfile;
    QString spfrompage;
    int subpagemax = 0;
    int subpageflag = 0;
    bool subpagepost = false;
    QString subpageRL2;
    QString subpageurl2;
    QString RLpage;
    QString RLpageurl;
    QString URLpage;
    QString subpagestart;
    QString subpageend;
    int subpagestep = 0;
    QString subpagecode;
    QString subpageendcode;
    int spcodevalid = 0;
    int spendcodevalid = 0;
    int len_t = 0;
    int lentl = 0;
    QString urlattr;
    QString ljxzlw;
    bool down = false;
    QString URLlogin;
    QString lgcookies;
    QString filetype;
    QString filedownurl;
    QString filedownsign;
    QString userparaname;
    QString userpararule;
    QString userparaflag;
    int sort = 0;
    bool getall = false;
    int getnum = 0;
    QString pagesname;
    QString pagesitem;
    QString pagesrule;
    QString pagesurl;
    QString zhengliname;
    QString zhengliitem;
    bool Compresspage = false;
    int charset = 0;
    int accessdelay = 0;
    bool isurlencode = false;
    bool cachecontrol = false;
    bool usegetpost = false;
    bool usessl = false;
    QString testurl;
    bool listnorefer = false;
    bool reuseconn = false; // requests of the rule may keep their connection for the next
};

struct TRDataKey
{
    bool loaded = false;
    QString error;
    int id = 0;
    QString name;
    QString key_title;
    QString key_content;
    QString mg_title;
    QString mg_content;
    QString synword;
    int usenum = 0;
    QString wordsplit;
    int psortlevel = 0;
    bool imgmark = false;
    QString imgmarkfilename;
    int imgwz = 0;
    int imgalpha = 0;
    float logow = 0;
    float logoh = 0;
};

struct TRDataPost
{
    bool loaded = false;
    QString error;
    int id = 0;
    QString name;
    QString URLchk;
    QString URLpost;
    QString URLreply;
    QString replyfield;
    bool isreply = false;
    int Len_t_s = 0;
    int Len_t_l = 200;
    int Len_c_s = 0;
    int len_c_l = 5000;
    bool iscut = false;
    QString ptitle;
    QString pcontent;
    QString puser;
    QString ppsw;
    QString pfiles;
    QString psurl;
    QString replyMarker = QStringLiteral("replyno");
    QString para1;
    QString userlist;
    bool accountmod = false;
    QString paralist;
    QString paralistvalue;
    bool FTP = false;
    QString FTPserver;
    int FTPport = 21;
    QString FTPuser;
    QString FTPpsw;
    int FTPpasv = 0;
    int ftpisproxy = 0;
    QString ftpproxyurl;
    int ftpproxyport = 80;
    QString ftpproxyuser;
    QString ftpproxypwd;
    int ymupdir = 0;
    int codepage = 0;
    int TransLang = 0;
    QString TransParas;
    int transmod = 0;
    QString pathfile;
    QString URLfile;
    bool isloginpost = false;
    QString postcookies;
    QString postokcode;
    QString postaddurl;
    QString postreferer;
    bool isubb = false;
    bool iscrlf = false;
    int ftpdelay = 0;
    // An article whose body is blank after tidying is published anyway (for targets that
    // take title-only posts); off, it fails like a blank title does.
    bool emptybody = false;
    int certmode = 0;       // the target's certificate: CertificateMode (net/tls.h)
    QString certpin;        // the fingerprint remembered for certmode 1
    bool reuseconn = false; // requests to the target may keep their connection for the next
};

struct TRParaItem
{
    QString name;
    QString value;
    QString rule;
    bool matchMany = false;      // option 1 "匹配多条"
    bool containsFiles = false;  // option 2 "包含文件"
    bool isFileUrl = false;      // option 3 "作为文件网址"
    bool synonymRewrite = false; // option 5 "伪原创"
    bool paginated = false;      // option 7 "有分页"
    QString extension;           // option 6
    bool trim = false;           // option 8 "去首尾空白"
    bool notEmpty = false;       // option 9 "不允许空"
    bool decode = false;         // option 10 "字符解码"
    QString tidyGroup;           // option 4
    int pageIndex = 0;           // 1-based page in pagesname holding the item; 0 when none
    bool used = false;
    bool noReferer = false; // option 11 "文件无referer"
};

struct TRpostpara
{
    QString name;
    QString templ;
    QString value;
};

struct TRDataFile
{
    bool loaded = false;
    int errflag = 0;
    QString error;
    int id = 0;
    int planid = 0;
    int cid = 0;
    QString listlink;
    // The list stage rotated cj.Urllist and has not saved it yet (it is saved with the
    // entries the stage stores, or alone when it stores none).
    bool listRotationPending = false;
    QString listTitle;
    QString title;
    QString link;
    QString litpic;
    QString paras;
    QDateTime posttime;
    QDateTime storedPosttime;
    QStringList pageSources;
    // The pages in the narrow code page the rules match in, each made once when its page
    // was fetched. One stands for pageSources[k] only while that is still the text it was
    // made from (see NarrowPageSource).
    struct NarrowPage
    {
        QString source;
        QByteArray narrow;
    };
    QList<NarrowPage> narrowPages;
    QStringList pageUrls;
    QList<TRParaItem> items;
    QList<TRpostpara> postParams;
    int paginatedPageIndex = -1;
    QString downloadFolder;
    QString fileUrlDatePath;
    QString downloadedFiles;
    // Names (in downloadFolder) of every file saved for this article so far, also when
    // the download stopped half-way, so that a failed article can remove them all.
    QStringList savedFiles;
    // Called just before the publishing request goes out, to note in the store that it is
    // on its way; false keeps it from going out.
    std::function<bool(TRDataFile&)> beforePost;
    // The publishing request went out and its answer never came.
    bool postUnanswered = false;
    // Set by publishing the moment the target site accepts the article; onAccepted is
    // called then, so the outcome is recorded before replies or uploads can be cut short.
    bool accepted = false;
    std::function<void(TRDataFile&)> onAccepted;
    // The hint that the rule's login cookies may have expired is in the work log already.
    bool loginHintGiven = false;
    TRDataCj cj;
    TRDataKey key;
    TRDataPost post;
};

} // namespace mossgrove
