/*
 * Serves the two demo sites on httplib servers the caller owns. The source site maps request paths
 * onto files of a folder, re-encoding pages that declare GBK. The target site answers the check,
 * post and reply calls of the publishing rule from a shared ArticleStore, shows the store as a
 * page and as JSON, and serves the saved pictures under /files. The handlers hold the store by
 * reference, so it has to stay alive while the servers run; the store locks itself on every call.
 */
#include "sites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringEncoder>
#include <httplib.h>

namespace mossgrove::demo {

namespace {

// Takes the length from the std::string, so embedded zero bytes are kept and no terminator is
// needed.
QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toUtf8(const QString& s)
{
    return s.toStdString();
}

// The first value of a form field, from the body or the query.
QString field(const httplib::Request& req, const char* name)
{
    // Absent and blank fields both become an empty string, which the handlers treat as missing;
    // surrounding whitespace is trimmed.
    return req.has_param(name) ? fromUtf8(req.get_param_value(name)).trimmed() : QString();
}

// Chooses by file suffix, ignoring case: "Photo.JPG" gives image/jpeg, and any other suffix gives
// application/octet-stream.
const char* contentType(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return "text/html";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("gif"))
        return "image/gif";
    return "application/octet-stream";
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Lists the articles newest first by walking the vector backwards. Titles, times, sources and
// replies are escaped; the content is inserted as HTML with CRLF turned into line breaks.
QString targetPage(const std::vector<Article>& articles)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"5\">"
        "<title>茶友会 - 已发布文章</title><style>"
        "body{font-family:sans-serif;max-width:46em;margin:2em auto;color:#222;background:#fbfaf6}"
        "article{background:#fff;border:1px solid #ddd;border-radius:6px;padding:1em 1.4em;margin:1em 0}"
        "h2{margin:.2em 0}.meta{color:#777;font-size:.85em}.replies{border-top:1px dashed "
        "#ccc;margin-top:.8em}"
        ".reply{color:#444;margin:.3em 0}.old{opacity:.6}img{max-width:100%}"
        "</style></head><body><h1>茶友会</h1>"
        "<p class=\"meta\">Mossgrove 发布到本站的文章（每 5 秒刷新）：%1 篇</p>");
    int published = 0;
    QString items;
    for (auto it = articles.rbegin(); it != articles.rend(); ++it) {
        const Article& a = *it;
        // Seeded articles are shown faded and left out of the count in the header.
        published += a.seeded ? 0 : 1;
        QString item = QStringLiteral("<article%1><h2>%2</h2><p class=\"meta\">#%3 · %4%5</p><div>%6</div>")
                           .arg(a.seeded ? QStringLiteral(" class=\"old\"") : QString(), escaped(a.title))
                           .arg(a.id)
                           .arg(escaped(a.time),
                                a.source.isEmpty()
                                    ? QStringLiteral(" · 本站原有文章")
                                    : QStringLiteral(" · 来源 <a href=\"%1\">%1</a>").arg(escaped(a.source)),
                                // The content is the article's own HTML, as the site would show it.
                                QString(a.content).replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
        if (!a.replies.empty()) {
            item += QStringLiteral("<div class=\"replies\">");
            for (const Reply& r : a.replies)
                item += QStringLiteral("<p class=\"reply\">回复 %1：%2</p>")
                            .arg(r.number)
                            .arg(escaped(r.content));
            item += QStringLiteral("</div>");
        }
        items += item + QStringLiteral("</article>");
    }
    // arg is applied to the header alone, before the items are appended, so a "%1" inside an
    // article is left as it is.
    return html.arg(published) + items + QStringLiteral("</body></html>");
}

} // namespace

// "/" redirects to the first list page; any other path is looked up below the source folder.
void ServeSourceSite(httplib::Server& server, const QString& sourceFolder)
{
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/list_1.htm"); });
    server.Get(R"(/(.+))", [sourceFolder](const httplib::Request& req, httplib::Response& res) {
        const QString path = fromUtf8(req.matches[1].str());
        // Only files below the site folder.
        if (path.contains(QLatin1String("..")) || path.startsWith(u'/')) {
            res.status = 404;
            return;
        }
        QFile f(QDir(sourceFolder).filePath(path));
        // Folders and unreadable files get 404, just like missing ones.
        if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        QByteArray bytes = f.readAll();
        const char* type = contentType(path);
        // The pages are kept in UTF-8 so they stay readable here; one that declares GBK
        // is sent in GBK, as such a site really sends it.
        if (qstrcmp(type, "text/html") == 0 && bytes.contains("charset=gbk")) {
            // GB18030 includes GBK, so the encoded bytes read back as GBK. The test for
            // "charset=gbk" is case-sensitive and matches anywhere in the page.
            QStringEncoder gbk("GB18030");
            bytes = gbk.encode(QString::fromUtf8(bytes));
        }
        res.set_content(bytes.constData(), size_t(bytes.size()), type);
    });
}

void ServeTargetSite(httplib::Server& server, ArticleStore& store, const QString& filesFolder)
{
    // Renders a fresh snapshot on every request.
    server.Get("/", [&store](const httplib::Request&, httplib::Response& res) {
        res.set_content(toUtf8(targetPage(store.snapshot())), "text/html; charset=utf-8");
    });
    server.Get("/published.json", [&store](const httplib::Request&, httplib::Response& res) {
        res.set_content(QJsonDocument(ToJson(store.snapshot())).toJson().toStdString(), "application/json");
    });

    // The receiving interface: the answers are the short codes the publishing rule reads.
    const auto check = [&store](const httplib::Request& req, httplib::Response& res) {
        const QString title = field(req, "title");
        if (title.isEmpty()) {
            res.set_content("错误：缺少标题", "text/plain; charset=utf-8");
            return;
        }
        // Exact, case-sensitive match against every stored title, seeded ones included, so the
        // seeded article's title answers "[yes]".
        res.set_content(store.hasTitle(title) ? "[yes]" : "[no]", "text/plain; charset=utf-8");
    };
    server.Get("/api/check", check);
    server.Post("/api/check", check);

    // An article without title or content is refused and not stored; source and files may be
    // empty. Error answers are plain text without a bracketed code.
    server.Post("/api/post", [&store](const httplib::Request& req, httplib::Response& res) {
        Article a;
        a.title = field(req, "title");
        a.content = field(req, "content");
        a.source = field(req, "source");
        a.files = field(req, "files");
        if (a.title.isEmpty() || a.content.isEmpty()) {
            res.set_content("错误：标题和内容不能为空", "text/plain; charset=utf-8");
            return;
        }
        // The new article's id comes back for the replies that follow.
        const int id = store.add(std::move(a));
        // With one seeded article, the first published article gets "[reply]tid=2[/reply]".
        res.set_content(QStringLiteral("[reply]tid=%1[/reply]").arg(id).toStdString(),
                        "text/plain; charset=utf-8");
    });

    server.Post("/api/reply", [&store](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        // A missing or non-numeric tid fails the check below, while a non-numeric replyno quietly
        // becomes 0.
        const int id = field(req, "tid").toInt(&ok);
        Reply r{field(req, "replyno").toInt(), field(req, "content")};
        // A missing article, a bad id and an empty reply all get the same answer.
        if (!ok || r.content.isEmpty() || !store.addReply(id, std::move(r))) {
            res.set_content("错误：回复的文章不存在或内容为空", "text/plain; charset=utf-8");
            return;
        }
        res.set_content("[ok]", "text/plain; charset=utf-8");
    });

    // The pictures the program saved for the target, shown under the address the
    // publishing rule gives them.
    server.set_mount_point("/files", toUtf8(filesFolder));
}

} // namespace mossgrove::demo
