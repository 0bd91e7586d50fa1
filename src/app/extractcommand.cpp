#include "extractcommand.h"

#include "base/log.h"
#include "base/runstate.h"
#include "console.h"
#include "engine/extract/extract.h"
#include "net/charset.h"
#include "net/pagefetch.h"
#include "storage/settings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace mossgrove {

namespace {

const QString kExtract = QStringLiteral("extract");
const QString kJson = QStringLiteral("json");

bool isWebAddress(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The page as text, or an error. Files are decoded as a fetched page whose answer names no
// charset is: a declared UTF-8, else strict UTF-8, else GBK.
bool readPage(const QString& source, QString& text, QString& error)
{
    if (!isWebAddress(source)) {
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("无法读取文件：") + f.errorString();
            return false;
        }
        text = DecodePageText(f.readAll(), 0);
        return true;
    }
    RunState run;
    run.stop = false;
    run.busy = true;
    const TRDATABASE base;
    NetworkContext ctx{run, base};
    QByteArray url = source.toUtf8();
    RequestOptions options;
    options.compressed = true;
    const HttpResult r = FetchPage(ctx, url, options);
    if (!r.ok) {
        error = r.status ? QStringLiteral("访问网页失败（HTTP %1）").arg(r.status)
                         : QStringLiteral("访问网页失败");
        return false;
    }
    text = DecodePageText(r.body, 0);
    return true;
}

void writeStdout(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

QList<QCommandLineOption> ExtractOptions()
{
    return {
        QCommandLineOption(kExtract, QStringLiteral("The article of each page given (files or URLs), found "
                                                    "without a rule.")),
        QCommandLineOption(kJson, QStringLiteral("With --extract: one JSON object per page and line."))};
}

bool ExtractRequested(const QCommandLineParser& parser)
{
    return parser.isSet(kExtract);
}

int RunExtract(const QCommandLineParser& parser)
{
    const QStringList sources = parser.positionalArguments();
    if (sources.isEmpty()) {
        PrintError(QStringLiteral("--extract PATH|URL... [--json]; see --help"));
        return 2;
    }
    const bool json = parser.isSet(kJson);
    int code = 0;
    for (const QString& source : sources) {
        QString page, error;
        ExtractedArticle a;
        if (readPage(source, page, error))
            a = ExtractArticle(page);
        else
            a.failure = error;
        if (!a.found())
            code = 10;
        if (json) {
            QJsonObject o{{QStringLiteral("source"), source}, {QStringLiteral("title"), a.title},
                          {QStringLiteral("text"), a.text},   {QStringLiteral("html"), a.html},
                          {QStringLiteral("date"), a.date},   {QStringLiteral("author"), a.author}};
            if (!a.found())
                o.insert(QStringLiteral("error"), a.failure);
            writeStdout(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
            continue;
        }
        QString out = QStringLiteral("来源：") + source + u'\n';
        if (!a.found()) {
            out += QStringLiteral("提示：") + a.failure + u'\n';
        } else {
            out += QStringLiteral("标题：") + a.title + u'\n';
            if (!a.date.isEmpty())
                out += QStringLiteral("时间：") + a.date + u'\n';
            if (!a.author.isEmpty())
                out += QStringLiteral("作者：") + a.author + u'\n';
            out += u'\n' + a.text + u'\n';
        }
        out += QString(88, u'=') + u'\n';
        writeStdout(TerminalSafeText(out).toUtf8());
    }
    return code;
}

} // namespace mossgrove
