/*
 * Checks the URL helpers one table at a time: each test feeds literal inputs through a helper and
 * compares the exact bytes that come back, printing the input when they differ. The tables pin
 * down tidying (backslashes, entities, file: prefixes), site root and directory extraction,
 * resolving against a web page or a local folder, path normalisation, and the several
 * percent-encoding sets. The first test ties two of them together: a link that IsSettledLink
 * accepts must pass through TidyUrl and every resolver unchanged, because the list stage skips
 * both for such links.
 */
#include "net/transfer.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// An input paired with the exact bytes the helper under test must return for it.
struct Row
{
    QByteArray in;
    QByteArray out;
};

// The list stage skips tidying and resolving a link again when it is settled, so a settled
// link must be one that both leave alone.
TEST(UrlOps, SettledLinksStayAsTheyAre)
{
    // Each link is paired with whether it counts as settled. In this table only the absolute http
    // and ftp links qualify; entities, backslashes, file: in any case, root- or protocol-relative
    // forms, bare names, other schemes and the empty link all do not.
    const std::pair<QByteArray, bool> links[] = {
        {"http://h/a/b.htm?x=1", true},
        {"ftp://h/a.zip", true},
        {"http://h/a.asp?a=1&amp;b=2", false},
        {"http://h/a\\b.htm", false},
        {"file:///srv/a.htm", false},
        {"FILE://localhost/a.htm", false},
        {"/a/b.htm", false},
        {"//h/a.htm", false},
        {"b.htm", false},
        {"mailto:a@h", false},
        {"", false},
    };
    // One resolver has a web page as its base and one has a local drive folder, so a settled link
    // is checked against both kinds of base.
    const UrlResolver resolvers[] = {UrlResolver("http://site/list/1.htm"), UrlResolver("D:/site/list/")};
    for (const auto& [link, settled] : links) {
        EXPECT_EQ(IsSettledLink(link), settled) << link.constData();
        // For unsettled links only the flag is checked, since tidying or resolving may change
        // them.
        if (!settled)
            continue;
        EXPECT_EQ(TidyUrl(link), link);
        for (const UrlResolver& r : resolvers)
            EXPECT_EQ(r.resolve(link), link);
    }
}

TEST(UrlOps, TidyUrl)
{
    // Backslashes become slashes only before the query, so the x=c\d value keeps its backslash.
    // &amp; and numeric entities are decoded. A file: prefix in any letter case is stripped,
    // leaving either a drive path or an absolute Unix path. A bare "file" with no colon stays as
    // it is.
    const Row rows[] = {
        {"", ""},
        {"http:\\/\\/h\\/a\\/b.htm", "http://h/a/b.htm"},
        {"a\\b.htm?x=c\\d", "a/b.htm?x=c\\d"},
        {"http://h/a.asp?a=1&amp;b=2", "http://h/a.asp?a=1&b=2"},
        {"http://h/&#x41;&#66;.htm", "http://h/AB.htm"},
        {"file://localhost/C:/a.htm", "C:/a.htm"},
        {"file://localhost/srv/site/a.htm", "/srv/site/a.htm"},
        {"file:///srv/site/a.htm", "/srv/site/a.htm"},
        {"http://h/a/\\b", "http://h/a/b"},
        {"FILE:///srv/a.htm", "/srv/a.htm"}, // the prefix in any case
        {"http://h/a.htm?x=1", "http://h/a.htm?x=1"},
        {"file", "file"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TidyUrl(r.in), r.out) << r.in.constData();
}

TEST(UrlOps, SiteRootAndDirectory)
{
    const Row roots[] = {
        {"http://h:8080/a/b", "http://h:8080"},
        {"h/a", "http://h"},
        {"D:\\site\\a.htm", "D:"},
        {"https://h", "https://h"},
        {"/srv/site/a.htm", ""},
    };
    for (const Row& r : roots)
        EXPECT_EQ(SiteRoot(r.in), r.out) << r.in.constData();
    const Row dirs[] = {
        {"http://h/a/b.htm?u=/x", "http://h/a/b.htm?u=/"},
        {"http://h/a/b.htm", "http://h/a/"},
        {"h/a/b.htm", "http://h/a/"},
        {"D:\\site\\a.htm", "D:/site/"},
        {"/srv/site/a.htm", "/srv/site/"},
    };
    for (const Row& r : dirs)
        EXPECT_EQ(UrlDirectory(r.in), r.out) << r.in.constData();
}

TEST(UrlOps, ResolveUrl)
{
    struct Case
    {
        QByteArray link, base, out;
    };
    // ResolveUrl joins without collapsing dot segments; that is left to NormalizeUrlPath. A
    // root-relative link keeps the base's scheme, host and port. Absolute URLs and drive paths are
    // returned as given. Against a local base, a root-relative link stays a bare local path.
    const Case cases[] = {
        {"../c.htm", "http://h/a/b.htm", "http://h/a/../c.htm"}, // no normalisation here
        {"/x/y.htm", "http://h:81/a/b.htm", "http://h:81/x/y.htm"},
        {"c.htm", "http://h/a/b.htm", "http://h/a/c.htm"},
        {"http://o/z.htm", "http://h/a/b.htm", "http://o/z.htm"},
        {"D:/f/a.htm", "http://h/a/b.htm", "D:/f/a.htm"},
        {"b.htm", "/srv/site/a.htm", "/srv/site/b.htm"},
        {"/img/a.gif", "/srv/site/a.htm", "/img/a.gif"},
        // Protocol-relative links take the page's scheme.
        {"//cdn.h/x.js", "https://h/a/b.htm", "https://cdn.h/x.js"},
        {"//cdn.h/x.js", "http://h/a/b.htm", "http://cdn.h/x.js"},
        // Other schemes are not paths below the page.
        {"mailto:a@h", "http://h/a/b.htm", "mailto:a@h"},
        {"javascript:void(0)", "http://h/a/b.htm", "javascript:void(0)"},
        {"data:image/png;base64,AAAA", "http://h/a/b.htm", "data:image/png;base64,AAAA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveUrl(c.link, c.base), c.out) << c.link.constData();
}

TEST(UrlOps, NormalizeUrlPathAndStripFragment)
{
    const Row rows[] = {
        {"http://h/a/b/../../c/./d.htm?x=/../", "http://h/c/d.htm?x=/../"},
        {"http://h/../a.htm", "http://h/a.htm"},
        {"http://h/./a.htm", "http://h/a.htm"},
        {"http://h/a/../../b.htm", "http://h/b.htm"},
        {"http://h/a/.hidden/x.htm", "http://h/a/.hidden/x.htm"},
        {"http:\\\\h\\a\\..\\b.htm", "http://h/b.htm"},
        {"/srv/a/../b.htm", "/srv/b.htm"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NormalizeUrlPath(r.in), r.out) << r.in.constData();
    // Everything from the first # onward is cut, so any later # goes with it.
    EXPECT_EQ(StripFragment("http://h/a.htm#x#y"), "http://h/a.htm");
    EXPECT_EQ(StripFragment("http://h/a.htm"), "http://h/a.htm");
}

TEST(UrlOps, EncodeUrl)
{
    // The two characters as narrow bytes, so the cases below show how non-ASCII bytes are escaped
    // under different code pages.
    const QByteArray chinese = ToNarrow(QStringLiteral("中文"));
    struct Case
    {
        QByteArray url;
        int codePage;
        QByteArray out;
    };
    // Path bytes come out the same under code pages 0 and 2, while query bytes differ between 0
    // and 1, so only the query follows the code page. Existing %XX escapes are kept as written and
    // a lone % becomes %25. Spaces become %20, empty items from && are removed, a trailing bare ?
    // is dropped, and a + in the query is left alone.
    const Case cases[] = {
        {"http://h/" + chinese + "/a.htm", 0, "http://h/%e4%b8%ad%e6%96%87/a.htm"},
        {"http://h/" + chinese + "/a.htm", 2, "http://h/%e4%b8%ad%e6%96%87/a.htm"},
        {"http://h/%E4%B8%AD/a.htm", 0, "http://h/%E4%B8%AD/a.htm"},
        {"http://h/s?q=" + chinese, 0, "http://h/s?q=%d6%d0%ce%c4"},
        {"http://h/s?q=" + chinese, 1, "http://h/s?q=%e4%b8%ad%e6%96%87"},
        {"http://h/s?a=%41&b=x y", 0, "http://h/s?a=%41&b=x%20y"},
        {"http://h/s?a=1&&b=+", 0, "http://h/s?a=1&b=+"},
        {"http://h/a b/100%.htm", 0, "http://h/a%20b/100%25.htm"},
        {"http://h/p?", 0, "http://h/p"},
        {"http://h/p?flag&x=1", 0, "http://h/p?flag&x=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeUrl(c.url, c.codePage), c.out) << c.url.constData();
}

// URLs that are ready as they are come back unchanged; those next to them (an empty
// query item, a mark that is escaped) do not.
TEST(UrlOps, EncodeUrlAndWireUrlOfReadyUrls)
{
    // Each URL is checked under code pages 0 and 1, and since these hold only ASCII both must
    // agree. Empty items at either end of the query are dropped, and a query of only & disappears
    // along with its ?. In the path, | and * are escaped, while a DEL byte passes through.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"http://h/a/b.jpg", "http://h/a/b.jpg"},
        {"http://h/~u/(1)!$',@:=.htm?k=v?w&b=2;c=3&d", "http://h/~u/(1)!$',@:=.htm?k=v?w&b=2;c=3&d"},
        {"http://h/s?a&amp;b", "http://h/s?a&amp;b"},
        {"http://h/a&b/c.htm?x", "http://h/a&b/c.htm?x"},
        {"http://h/s?&a=1", "http://h/s?a=1"},
        {"http://h/s?a=1&", "http://h/s?a=1"},
        {"http://h/s?&", "http://h/s"},
        {"http://h/a+b.htm?x=a+b", "http://h/a+b.htm?x=a+b"},
        {"http://h/a|b*c", "http://h/a%7cb%2ac"},
        {"http://h/a\x7f", "http://h/a\x7f"},
    };
    for (const auto& [url, out] : cases) {
        EXPECT_EQ(EncodeUrl(url, 0), out) << url.constData();
        EXPECT_EQ(EncodeUrl(url, 1), out) << url.constData();
    }
    // WireUrl leaves a ready URL as it is but, unlike EncodeUrl, escapes space, DEL and high
    // bytes, using uppercase hex.
    EXPECT_EQ(WireUrl("http://h/a/b.jpg?x=1&y"), "http://h/a/b.jpg?x=1&y");
    EXPECT_EQ(WireUrl("http://h/a b\x7f\x80"), "http://h/a%20b%7F%80");
}

TEST(UrlOps, EncodingSets)
{
    // The path set escapes + and the marks shown, but keeps ~ ' / ? : @ & = and DEL. The query set
    // keeps + and escapes only the space here. The form set turns a space into +, keeps ! $ ' ( )
    // * - . @ _, and escapes ~, / and control or high bytes.
    EXPECT_EQ(PercentEncodePath("a+b c\"#%*<>[\\]^`{|}~'/?:@&=\x7f"),
              "a%2bb%20c%22%23%25%2a%3c%3e%5b%5c%5d%5e%60%7b%7c%7d~'/?:@&=\x7f");
    EXPECT_EQ(PercentEncodeQuery("a+b c"), "a+b%20c");
    EXPECT_EQ(FormEncode("a b!$'()*-.@_~/\x01\xd6"), "a+b!$'()*-.@_%7e%2f%01%d6");
}

TEST(UrlOps, QueryAndPostData)
{
    // UrlQuery returns the part after ?, decoding &AMP; whatever its case, and gives an empty
    // array when there is no ?.
    EXPECT_EQ(UrlQuery("http://h/p?a=1&AMP;b=2"), "a=1&b=2");
    EXPECT_EQ(UrlQuery("http://h/p"), "");
    // QueryToPostData puts each name=value on its own CRLF-ended line, trimming the value and
    // form-encoding it: spaces become + and / becomes %2f. Items with no = or an empty name are
    // dropped, and an empty or blank query gives nothing.
    EXPECT_EQ(QueryToPostData("http://h/p?a=1&b= x y &c"), "a=1\r\nb=x+y\r\n");
    EXPECT_EQ(QueryToPostData("http://h/p?=v&n=a/b"), "n=a%2fb\r\n");
    EXPECT_EQ(QueryToPostData("http://h/p? "), "");
}

} // namespace
