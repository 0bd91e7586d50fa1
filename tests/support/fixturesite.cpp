/*
 * Serves a fixture directory tree through a LoopbackServer and writes a collection plan for it
 * into a test folder. The constructor registers every file once: .htm pages are converted from
 * UTF-8 into the narrow code page and labelled gbk, and every other file is served as a GIF.
 * CreatePlan builds the collection, keyword and posting rules pointing at this server, and a plan
 * binding them. The plan's pagination rules depend on the mode.
 */
#include "support/fixturesite.h"

#include "rules/codepage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace mossgrove::test {

namespace {

// ListTitle(n) returns entry n-1 of this table for n in 1..10 and an empty string outside that
// range.
const QString kTitles[] = {QStringLiteral("春季种植指南"),   QStringLiteral("苔藓的养护方法"),
                           QStringLiteral("园艺工具大全"),   QStringLiteral("庭园设计入门"),
                           QStringLiteral("盆栽浇水技巧"),   QStringLiteral("有机肥料制作"),
                           QStringLiteral("秘密花园的故事"), QStringLiteral("多肉种植日记"),
                           QStringLiteral("兰花的品种"),     QStringLiteral("苔藓微景观")};

} // namespace

FixtureSite::FixtureSite(LoopbackServer& server) : m_server(server)
{
    // With no fixture folder, nothing is registered and the server answers every page with 404.
    const QString folder = SourceFolder();
    if (folder.isEmpty())
        return; // every page then answers 404, which the tests report
    const QDir root(folder);
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        // Each file's web path is its path relative to the fixture root with a leading slash, so a
        // file at sub/a.htm is served at "/sub/a.htm".
        const QByteArray webPath = '/' + root.relativeFilePath(path).toUtf8();
        // Only the .htm suffix picks the HTML branch; any other file, whatever its kind, is served
        // with the GIF content type.
        if (path.endsWith(QLatin1String(".htm")))
            server.fixture(webPath, ToNarrow(QString::fromUtf8(bytes)), "text/html; charset=gbk");
        else
            server.fixture(webPath, bytes, "image/gif");
    }
}

QString FixtureSite::ListTitle(int n)
{
    return n >= 1 && n <= 10 ? kTitles[n - 1] : QString();
}

QString FixtureSite::SourceFolder()
{
    const QString site = QStringLiteral(MOSSGROVE_TEST_FIXTURES "/site");
    // The folder counts as present only when list_1.htm exists in it; otherwise an empty string is
    // returned and the constructor registers nothing.
    return QFileInfo::exists(site + QStringLiteral("/list_1.htm")) ? site : QString();
}

FixtureSite::PlanIds FixtureSite::CreatePlan(TestFolder& folder, Pagination mode, const QString& name) const
{
    PlanIds ids;
    // The empty path gives the server's base URL, which prefixes the list URL and the post URL.
    const QString host = QString::fromUtf8(m_server.url(""));
    QVariantMap cj{
        {QStringLiteral("name"), name},
        {QStringLiteral("Urllist"), host + QStringLiteral("/list_<%s=loop,1,2,1,1%>.htm")},
        {QStringLiteral("RLlist"), QStringLiteral("<!--list--><%content%><!--/list-->")},
        {QStringLiteral("RLlisttitle"),
         QStringLiteral("<li><a href=\"<%fileid%>\" title=\"<%var%>\"><%title%></a></li>")},
        {QStringLiteral("Urlfile"), QString()},
        {QStringLiteral("sort"), 0},
        {QStringLiteral("getall"), 1},
        {QStringLiteral("len_t"), 2},
        {QStringLiteral("lentl"), 80},
        {QStringLiteral("pagesname"), QStringLiteral("文章页\r\n内容页")},
        {QStringLiteral("pagesitem"),
         QStringLiteral("<@文章页@>标题<@/文章页@>\r\n<@内容页@>正文<@/内容页@>")},
        {QStringLiteral("pagesrule"),
         QStringLiteral("<@文章页@><a id=\"next\" href=\"<%fileid%>\"><@/文章页@>")},
        {QStringLiteral("pagesurl"), QStringLiteral("<@文章页@><%fileid%><@/文章页@>")},
        {QStringLiteral("userpararule"),
         QStringLiteral("<@标题@><h1><%content%></h1><@/标题@>\r\n<@正文@><div "
                        "id=\"content\"><%content%></div><@/正文@>")},
        {QStringLiteral("userparaflag"),
         QStringLiteral("<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n<@正文@>0,0,0,,1,,1,1,1,0<@/正文@>")},
        {QStringLiteral("urlattr"), QStringLiteral("src")},
        {QStringLiteral("spfrompage"), QStringLiteral("内容页")},
    };
    // Collect mode finds further pages through links inside the pages div, with subpageflag 1 and
    // at most 10 subpages. Any other mode uses subpageflag 2 with a URL pattern stepping from 2 to
    // 9, ended by the given end code.
    if (mode == Pagination::Collect) {
        cj.insert({{QStringLiteral("subpageflag"), 1},
                   {QStringLiteral("RLpage"), QStringLiteral("<div class=\"pages\"><%content%></div>")},
                   {QStringLiteral("RLpageurl"), QStringLiteral("<a href=\"<%fileid%>\">")},
                   {QStringLiteral("subpagemax"), 10}});
    } else {
        cj.insert({{QStringLiteral("subpageflag"), 2},
                   {QStringLiteral("subpageRL2"), QStringLiteral("<%var%>/art/p2_<%fileid%>.htm")},
                   {QStringLiteral("subpageurl2"), QStringLiteral("p2_<%fileid%>_<%step%>.htm")},
                   {QStringLiteral("subpagestart"), QStringLiteral("2")},
                   {QStringLiteral("subpageend"), QStringLiteral("9")},
                   {QStringLiteral("subpagestep"), 1},
                   {QStringLiteral("subpageendcode"), QStringLiteral("尾页")},
                   {QStringLiteral("spendcodevalid"), 1}});
    }
    // The rule ids come back from folder.insert and are stored in PlanIds, so the plan row below
    // can reference them.
    ids.cj = folder.insert(QStringLiteral("rule_c"), cj);
    ids.key =
        folder.insert(QStringLiteral("rule_key"),
                      {{QStringLiteral("name"), name},
                       {QStringLiteral("key_title"), QStringLiteral("种\r\n苔\r\n园\r\n盆\r\n肥\r\n花")},
                       {QStringLiteral("mg_title"), QStringLiteral("赌博")},
                       {QStringLiteral("synword"), QStringLiteral("养护=照料\r\n方法=办法")},
                       {QStringLiteral("psortlevel"), 0},
                       {QStringLiteral("usenum"), 0}});
    ids.post = folder.insert(QStringLiteral("rule_post"),
                             {{QStringLiteral("name"), name},
                              {QStringLiteral("URLpost"), host + QStringLiteral("/post")},
                              {QStringLiteral("ptitle"), QStringLiteral("title")},
                              {QStringLiteral("pcontent"), QStringLiteral("content")}});
    // Unlike the drain farm's plan, this one sets selfchk and plandelay to 1.
    ids.plan = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), name},
                                                      {QStringLiteral("rulecj"), ids.cj},
                                                      {QStringLiteral("rulemg"), ids.key},
                                                      {QStringLiteral("rulepost"), ids.post},
                                                      {QStringLiteral("chkmode"), 0},
                                                      {QStringLiteral("selfchk"), 1},
                                                      {QStringLiteral("plandelay"), 1}});
    return ids;
}

} // namespace mossgrove::test
