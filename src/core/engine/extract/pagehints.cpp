/*
 * Gathers an article's title, date, author and body from page markup, and dates and bylines from
 * plain text. CollectHints walks the whole tree once, filling each PageHints field from the first
 * source that gives it a value, so earlier markup wins over later; JSON-LD script bodies are
 * parsed and handed to readJsonLd. ChooseTitle then weighs the collected titles against the page's
 * headings, using titleParts and stripSiteName to cut off site names. FindDate, FindAuthor and
 * FindReporterInLead work on text alone and return empty strings when nothing matches.
 */
#include "engine/extract/pagehints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace mossgrove::extract {

namespace {

QString toQ(std::string_view s)
{
    // simplified() trims both ends and folds each run of whitespace to one space, so keys and
    // values compare without layout whitespace.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).simplified();
}

QString authorName(const QJsonValue& v)
{
    if (v.isString())
        return v.toString().simplified();
    if (v.isArray()) {
        QStringList names;
        for (const QJsonValue& e : v.toArray())
            if (const QString n = authorName(e); !n.isEmpty())
                names.append(n);
        // Several authors are joined with the Chinese enumeration comma, empty names dropped:
        // ["A", {"name": "B"}, ""] gives "A、B". Nested arrays recurse.
        return names.join(QStringLiteral("、"));
    }
    // An object gives its name member; without one the result is empty.
    if (v.isObject())
        return v.toObject().value(QStringLiteral("name")).toString().simplified();
    return {};
}

void readJsonLd(const QJsonValue& v, PageHints& h)
{
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            readJsonLd(e, h);
        return;
    }
    if (!v.isObject())
        return;
    const QJsonObject o = v.toObject();
    // @graph is read before the object's own members, so an article inside the graph fills fields
    // first.
    if (o.contains(QStringLiteral("@graph")))
        readJsonLd(o.value(QStringLiteral("@graph")), h);
    const QString headline = o.value(QStringLiteral("headline")).toString().simplified();
    if (headline.isEmpty() && !o.contains(QStringLiteral("articleBody")))
        return; // a site, an organisation or a breadcrumb, not the article
    // Each field is set only while empty, so a meta tag met earlier in the page keeps its value
    // over the JSON-LD one.
    if (h.metaTitle.isEmpty())
        h.metaTitle = headline;
    if (h.bodyText.isEmpty())
        h.bodyText = o.value(QStringLiteral("articleBody")).toString();
    if (h.metaDate.isEmpty())
        h.metaDate = o.value(QStringLiteral("datePublished")).toString();
    if (h.metaAuthor.isEmpty())
        h.metaAuthor = authorName(o.value(QStringLiteral("author")));
}

bool isDateKey(const QString& k)
{
    static const QStringList keys = {
        QStringLiteral("article:published_time"),
        QStringLiteral("og:release_date"),
        QStringLiteral("pubdate"),
        QStringLiteral("publishdate"),
        QStringLiteral("publish_date"),
        QStringLiteral("publish-date"),
        QStringLiteral("publishtime"),
        QStringLiteral("publish_time"),
        QStringLiteral("ptime"),
        QStringLiteral("datepublished"),
        QStringLiteral("dc.date"),
        QStringLiteral("dc.date.issued"),
        QStringLiteral("firstpublishedtime"),
        QStringLiteral("date"),
    };
    // Keys arrive lower-cased from CollectHints, so the list holds lower-case forms only.
    return keys.contains(k);
}

bool isAuthorKey(const QString& k)
{
    return k == QLatin1String("author") || k == QLatin1String("article:author") ||
           k == QLatin1String("dc.creator") || k == QLatin1String("byline");
}

bool isTitleKey(const QString& k)
{
    return k == QLatin1String("og:title") || k == QLatin1String("twitter:title") ||
           k == QLatin1String("headline") || k == QLatin1String("articletitle");
}

// Site names follow the headline after one of these.
const QRegularExpression& titleSeparators()
{
    // A bare "_" or "-" separates only beside Chinese text ("标题_网站"): in Latin text it
    // joins words ("rustdoc-specific", "is_x86").
    static const QRegularExpression re(QStringLiteral(
        R"(\s+[-–—|·/_]+\s+|\s*(?:｜|\||——|－－|--)\s*|(?<=[^\x{00}-\x{7F}])\s*[-_]\s*|\s*[-_]\s*(?=[^\x{00}-\x{7F}]))"));
    return re;
}

QStringList titleParts(const QString& title)
{
    // The separators are dropped: "Headline | Site - Channel" gives "Headline", "Site", "Channel".
    QStringList parts = title.split(titleSeparators(), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    // A part holding only whitespace becomes empty once trimmed and is removed here;
    // SkipEmptyParts only catches parts that were empty before trimming.
    parts.removeAll(QString());
    return parts;
}

QString stripSiteName(const QString& title)
{
    const QStringList parts = titleParts(title);
    // A title with no separator comes back whole, only trimmed.
    if (parts.size() < 2)
        return title.trimmed();
    // The headline comes first and site and channel names follow, unless the first part is
    // much shorter than another (a section name put in front).
    QString longest = parts.first();
    for (const QString& p : parts)
        if (p.size() > longest.size())
            longest = p;
    // A first part of 13 characters against a longest of 25 is kept (26 ≥ 25); a first part of 4
    // against 25 gives way to the longest (8 < 25).
    return parts.first().size() * 2 >= longest.size() ? parts.first() : longest;
}

} // namespace

PageHints CollectHints(xmlNode* root)
{
    PageHints h;
    // Every element is visited, head and body alike, so hints anywhere count and the first
    // occurrence in document order fills each field.
    for (xmlNode* n = root; n; n = NextNode(n, root)) {
        if (!IsElement(n))
            continue;
        const std::string_view tag = Name(n);
        if (tag == "title" && h.docTitle.isEmpty()) {
            h.docTitle = toQ(TextOf(n));
        } else if (tag == "meta") {
            // property is tried first, then name, then itemprop, so an element with several uses
            // the first non-empty one.
            QString key = toQ(Attr(n, "property"));
            if (key.isEmpty())
                key = toQ(Attr(n, "name"));
            if (key.isEmpty())
                key = toQ(Attr(n, "itemprop"));
            // Lower-casing lets "OG:Title" or "DC.Date" match the lower-case key lists.
            key = key.toLower();
            const QString value = toQ(Attr(n, "content"));
            if (value.isEmpty())
                continue;
            // An author value containing "://" is a profile link, not a name, and is skipped,
            // leaving the field open for later sources.
            if (isTitleKey(key) && h.metaTitle.isEmpty())
                h.metaTitle = value;
            else if (isDateKey(key) && h.metaDate.isEmpty())
                h.metaDate = value;
            else if (isAuthorKey(key) && h.metaAuthor.isEmpty() && !value.contains(QLatin1String("://")))
                h.metaAuthor = value;
        } else if (tag == "script") {
            // Only JSON-LD scripts are read; other scripts are skipped before their text is
            // collected.
            if (toQ(Attr(n, "type")).toLower() != QLatin1String("application/ld+json"))
                continue;
            // fromRawData does not copy, so json must outlive the parse, which it does as a local
            // of this block.
            const std::string json = TextOf(n);
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())));
            // Invalid JSON gives a null document whose object() is empty, and readJsonLd then
            // returns without change.
            if (doc.isArray())
                readJsonLd(doc.array(), h);
            else
                readJsonLd(doc.object(), h);
        } else if (tag == "time" || Attr(n, "itemprop") == "datePublished") {
            if (h.metaDate.isEmpty()) {
                // datetime is preferred, then content; the element's text is used only for an
                // itemprop datePublished element. A time element with neither attribute stores an
                // empty value, so a later source can still fill the date.
                QString v = toQ(Attr(n, "datetime"));
                if (v.isEmpty())
                    v = toQ(Attr(n, "content"));
                if (v.isEmpty() && Attr(n, "itemprop") == "datePublished")
                    v = toQ(TextOf(n));
                h.metaDate = v;
            }
        } else if (tag == "input") {
            // The flag is only ever set here, never cleared.
            if (toQ(Attr(n, "type")).toLower() == QLatin1String("password"))
                h.hasPassword = true;
        } else if (Attr(n, "itemprop") == "author" || Attr(n, "rel") == "author") {
            if (h.metaAuthor.isEmpty())
                h.metaAuthor = toQ(TextOf(n));
        }
    }
    return h;
}

QString ChooseTitle(const PageHints& hints, const QStringList& headings)
{
    // What <title> or the stated headline says once the site name is cut off; a heading
    // is the headline when it says the same (a site's logo in an <h1> says only the name).
    const QString stated = stripSiteName(!hints.metaTitle.isEmpty() ? hints.metaTitle : hints.docTitle);
    // With no title at all, the first heading is returned, or an empty string when there are no
    // headings.
    if (stated.isEmpty())
        return headings.value(0);
    // Parts come from the title element, not metaTitle, since the site name is appended there.
    const QStringList parts = titleParts(hints.docTitle);
    QString best;
    for (const QString& hd : headings) {
        // Headings shorter than 4 or longer than 120 characters are never chosen.
        if (hd.size() < 4 || hd.size() > 120)
            continue;
        // Any part of <title> but the last, which is where the site's name goes.
        const bool part = parts.size() > 1 && parts.indexOf(hd) >= 0 && parts.indexOf(hd) < parts.size() - 1;
        // A heading that holds the headline and much more (a byline set inside the <h1>)
        // is not the headline itself.
        const bool holds = hd.contains(stated) && hd.size() <= stated.size() + 10;
        // The last clause accepts a heading contained in stated and at least six tenths its
        // length: stated of 30 takes a contained heading of 18 or more.
        const bool same =
            hd == stated || holds || part || (stated.contains(hd) && hd.size() * 10 >= stated.size() * 6);
        // Among matching headings the longest wins.
        if (same && hd.size() > best.size())
            best = hd;
    }
    return best.isEmpty() ? stated : best;
}

QString FindReporterInLead(const QString& lead)
{
    // Captures two to four Han characters or middle dots after 记者 inside full- or half-width
    // brackets; the name must be followed by a space or closing bracket, so a longer run of
    // characters does not match.
    static const QRegularExpression re(QStringLiteral(R"([（(]\s*记\s*者\s*([\p{Han}·]{2,4})[\s）)])"));
    return re.match(lead).captured(1);
}

QString FindDate(const QString& text)
{
    // The year must start with 19 or 20; separators may be dashes, slashes, dots or the Chinese
    // year and month marks, and (?!\d) keeps a day of three digits from matching on its first two.
    static const QRegularExpression re(QStringLiteral(
        R"(((?:19|20)\d\d)\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})(?!\d)\s*日?(?:[T\s]*(\d{1,2})\s*[:：时]\s*(\d{1,2})(?:\s*[:：分]\s*(\d{1,2}))?)?)"));
    // globalMatch lets an impossible month or day be skipped for a later date: "2023-13-01 …
    // 2023-05-07" gives "2023-05-07".
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int month = m.captured(2).toInt();
        const int day = m.captured(3).toInt();
        if (month < 1 || month > 12 || day < 1 || day > 31)
            continue;
        // Month and day are zero-padded: "2023年5月7日" gives "2023-05-07".
        QString out = QStringLiteral("%1-%2-%3")
                          .arg(m.captured(1))
                          .arg(month, 2, 10, QLatin1Char('0'))
                          .arg(day, 2, 10, QLatin1Char('0'));
        // The time is appended only when the hour matched; an absent seconds group converts to 0,
        // so "2023-05-07 9:30" gives "2023-05-07 09:30:00". An out-of-range time leaves the date
        // alone.
        if (m.capturedLength(4) > 0) {
            const int hour = m.captured(4).toInt();
            const int minute = m.captured(5).toInt();
            const int second = m.captured(6).toInt();
            if (hour < 24 && minute < 60 && second < 60)
                out += QStringLiteral(" %1:%2:%3")
                           .arg(hour, 2, 10, QLatin1Char('0'))
                           .arg(minute, 2, 10, QLatin1Char('0'))
                           .arg(second, 2, 10, QLatin1Char('0'));
        }
        return out;
    }
    return {};
}

QString FindAuthor(const QString& text)
{
    // A label, an optional colon, then either 2 to 12 Han characters or a Latin name of 2 to 32
    // characters.
    static const QRegularExpression han(QStringLiteral(
        R"((?:作\s*者|记\s*者|撰\s*稿|撰文|发布者|发布人|发帖人|楼\s*主|通讯员|文\s*[/／])\s*[：:]?\s*([\p{Han}·]{2,12}|[A-Za-z][\w.'\- ]{0,30}[\w.]))"));
    // "By" must be followed by one to four capitalised words, so lower-case text after "by" does
    // not match.
    static const QRegularExpression by(
        QStringLiteral(R"(\b[Bb]y\s+([A-Z][\w.'\-]*(?: [A-Z][\w.'\-]*){0,3}))"));
    // Cuts a label that runs on after the name, with everything after it: "作者：张三来源：新华社" captures
    // "张三来源", which becomes "张三".
    static const QRegularExpression tail(QStringLiteral("(来源|发布|时间|日期|编辑|浏览|阅读|点击|字号).*$"));
    QRegularExpressionMatch m = han.match(text);
    // The Chinese labels are tried before the English "By".
    if (!m.hasMatch())
        m = by.match(text);
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    name.remove(tail);
    return name.trimmed();
}

} // namespace mossgrove::extract
