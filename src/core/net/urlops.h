#pragma once

#include <QByteArray>
#include <optional>

namespace mossgrove {

// URL text operations. They work on narrow (working code page) bytes and are pure.
// A "URL" may also be a local source: an absolute path (/dir/a.htm), a file:// URL or a
// drive path (D:/site/a.htm); the operations recognise those and keep them local.

// The text begins with a scheme and "://" (any scheme).
bool HasSchemePrefix(const QByteArray& url);
// A drive path such as D:/a or D:\a.
bool IsDrivePath(const QByteArray& url);
// A local source: a drive path or an absolute path (but not a protocol-relative //host/x).
bool IsLocalPath(const QByteArray& url);

// Repairs the written form: character references, escaped slashes, backslashes before
// the query, file:// prefixes (file://localhost/x and file:///x become the path /x).
QByteArray TidyUrl(const QByteArray& text);
// Scheme and host ("http://h:8080"), the drive ("D:") of a drive path, or nothing for an
// absolute local path.
QByteArray SiteRoot(const QByteArray& url);
// The URL up to and including its last "/" (which may lie in the query).
QByteArray UrlDirectory(const QByteArray& url);
// A link found on the page at base made absolute. Dot segments are kept.
QByteArray ResolveUrl(const QByteArray& link, const QByteArray& base);
// An absolute URL without character references, backslashes or a file: prefix: TidyUrl
// leaves it as it is and every UrlResolver returns it unchanged.
bool IsSettledLink(const QByteArray& link);
// ResolveUrl for many links on one page (a list page's entries): the base's site root
// and directory are worked out once, when first needed, instead of for every link.
class UrlResolver
{
public:
    explicit UrlResolver(const QByteArray& base) : m_base(base) {}
    QByteArray resolve(const QByteArray& link) const;
    // What resolve puts before link (empty when the link stands as it is), so a caller
    // can join the two where it likes.
    QByteArray prefixFor(const QByteArray& link) const;

private:
    QByteArray m_base;
    mutable std::optional<QByteArray> m_scheme;
    mutable std::optional<QByteArray> m_root;
    mutable std::optional<QByteArray> m_directory;
};
QByteArray StripFragment(const QByteArray& url);
// Removes "." and ".." path segments; the query is left alone.
QByteArray NormalizeUrlPath(const QByteArray& url);

// Percent-encodes what is not encoded yet: the path always as UTF-8, query names and
// values as UTF-8 when codePage is 1 and as working-code-page bytes otherwise.
QByteArray EncodeUrl(const QByteArray& url, int codePage);
QByteArray PercentEncodePath(const QByteArray& bytes);
QByteArray PercentEncodeQuery(const QByteArray& bytes);

// The text after the first "?", with "&amp;" read as "&".
QByteArray UrlQuery(const QByteArray& url);
// The query as form-encoded name=value lines, each ending in CR LF; items without a
// name are dropped.
QByteArray QueryToPostData(const QByteArray& url);
QByteArray FormEncode(const QByteArray& text);

} // namespace mossgrove
