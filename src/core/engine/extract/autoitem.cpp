#include "engine/extract/autoitem.h"

#include "base/log.h"
#include "base/records.h"
#include "engine/extract/extract.h"

#include <QRegularExpression>

namespace mossgrove {

namespace {

// Several items of one article read the same page: it is parsed once. The engine runs on
// one thread, but rule tests may run elsewhere, so the last page is kept per thread.
const ExtractedArticle& extractOnce(const QString& page)
{
    thread_local QString lastPage;
    thread_local ExtractedArticle last;
    if (page != lastPage || lastPage.isNull()) {
        last = ExtractArticle(page);
        lastPage = page;
        // Said once per page, in the work log for a run and in the analysis pane for the
        // rule editor's test, so an empty item shows its reason.
        if (!last.found()) {
            LogLine(Pane::Info, QStringLiteral("提示：自动识别结果：") + last.failure, LogColour::Red);
            LogLine(Pane::Analysis, QStringLiteral(">>自动识别结果：") + last.failure, LogColour::Red);
        }
    }
    return last;
}

bool namedFor(const QString& name, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (name.contains(QStringView(w), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool IsAutoRule(const QString& rule)
{
    return rule.trimmed().compare(QStringView(kAutoRule), Qt::CaseInsensitive) == 0;
}

QString AutoItemValue(const QString& itemName, const QString& page)
{
    if (page.isEmpty())
        return {};
    const ExtractedArticle& a = extractOnce(page);
    if (itemName == items::kTitle)
        return a.title;
    if (itemName == items::kContent)
        return a.html;
    if (itemName == items::kThumbnail) {
        // A thumbnail is a picture's address, never text: the body's first picture.
        static const QRegularExpression picture(QStringLiteral(R"re(<img src="([^"]+)")re"));
        QString address = picture.match(a.html).captured(1);
        // The address as the page meant it, not as the body's HTML escapes it.
        address.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        return address;
    }
    if (namedFor(itemName, {u"时间", u"日期", u"date", u"time"}))
        return a.date;
    if (namedFor(itemName, {u"作者", u"author"}))
        return a.author;
    return a.text;
}

} // namespace mossgrove
