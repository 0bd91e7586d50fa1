/*
 * Rewrites relative links as absolute ones against a page URL, either inside the HTML attributes
 * matched by a pattern built from rule.urlattr or in a value holding one link per line. Both
 * public functions return the value unchanged when the page URL, the value or the page's site root
 * is empty. keepAsIs picks the links left alone, and absolute does the joining and normalising.
 */
#include "engine/collect/itemurls.h"

#include "net/urlops.h"
#include "rules/codepage.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

namespace mossgrove {

namespace {

// Blank exception lines are skipped, so an empty line in the list never keeps every link.
bool keepAsIs(const QByteArray& link, const QStringList& exceptions)
{
    if (HasSchemePrefix(link) || IsDrivePath(link))
        return true;
    const QString wide = ToWide(link);
    for (const QString& e : exceptions) {
        if (!e.trimmed().isEmpty() && ContainsNoCase(wide, e))
            return true;
    }
    return false;
}

QByteArray absolute(const QByteArray& pageUrl, const QByteArray& link)
{
    // For example, "/img/a.png" is joined to the site root, while "a.png" is joined to the page's
    // directory.
    if (link.startsWith('/'))
        return NormalizeUrlPath(SiteRoot(pageUrl) + link);
    return NormalizeUrlPath(UrlDirectory(pageUrl) + link);
}

} // namespace

QString FixAttributeUrls(const QString& pageUrl, const QString& value, const TRDataCj& rule,
                         const QByteArray* narrowValue)
{
    const QByteArray page = ToNarrow(pageUrl.trimmed());
    if (rule.urlattr.isEmpty() || page.isEmpty() || value.trimmed().isEmpty() || SiteRoot(page).isEmpty())
        return value;
    // Group 1 captures the attribute value up to a quote or '>'; the whole match also holds the
    // attribute name and quotes.
    const QString pattern =
        QStringLiteral("(?:") + rule.urlattr + QStringLiteral(R"()\s*=\s*(?:"|')?([^>"']+)(?:"|'| |/>|>)?)");
    const QStringList exceptions = SplitLines(rule.ljxzlw);
    QString out = value;
    const Tregarray matches = narrowValue ? MatchAllGroupsNarrow(pattern, *narrowValue, true)
                                          : MatchAllGroups(pattern, value, true);
    for (const QStringList& match : matches) {
        if (match.size() < 2)
            continue;
        const QString& whole = match.at(0);
        const QString& group = match.at(1);
        QByteArray link = ToNarrow(group.trimmed());
        if (keepAsIs(link, exceptions))
            continue;
        link = absolute(page, TidyUrl(link));
        QString replaced = whole;
        // The link is swapped inside the whole match first, then every copy of that match in the
        // output is replaced, so identical attributes are all fixed at once.
        const qsizetype at = replaced.indexOf(group);
        if (at >= 0)
            replaced.replace(at, group.size(), ToWide(link));
        out.replace(whole, replaced);
    }
    return out;
}

QString FixItemUrls(const QString& pageUrl, const QString& exceptions, const QString& value)
{
    const QByteArray page = ToNarrow(pageUrl.trimmed());
    if (page.isEmpty() || value.trimmed().isEmpty() || SiteRoot(page).isEmpty())
        return value;
    const QStringList except = SplitLines(exceptions);
    QStringList lines;
    for (const QString& raw : SplitLines(value)) {
        const QString line = raw.trimmed();
        const QByteArray link = ToNarrow(line);
        if (line.isEmpty() || keepAsIs(link, except))
            lines.append(line);
        else
            lines.append(ToWide(absolute(page, link)));
    }
    // Joining with CR LF lets trimming drop leading and trailing blank lines before the separator
    // becomes #-0-#.
    return lines.join(QStringLiteral("\r\n"))
        .trimmed()
        .replace(QStringLiteral("\r\n"), QStringLiteral("#-0-#"));
}

} // namespace mossgrove
