/*
 * Tests the text and file codecs of the net layer. It covers UTF-8 decoding, page charset
 * detection and the label-to-decoder mapping, legacy decoders, content-coding inflation and byte
 * cleanup. It also checks file names taken from headers, URLs and leading bytes, proxy list
 * parsing and proxy choice. Several tests compare two routes to the same result: DecodePage
 * against DecodePageText, and Utf8ToNarrow against a Qt decoder followed by ToNarrow. ToWide and
 * ToNarrow convert from and to the working code page, which the GBK-family cases read as Chinese.
 * The proxy test changes the http_proxy environment variable and puts a saved value back.
 */
#include "net/charset.h"
#include "net/contentcoding.h"
#include "net/encodinglabels.h"
#include "net/filenames.h"
#include "net/proxy.h"
#include "rules/codepage.h"
#include "support/loopbackserver.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Builds the Big5 input for the detection table below from a Qt encoder named by the charset.
QByteArray encodeAs(const char* charset, const QString& text)
{
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

TEST(Charset, DecodeUtf8StrictAndLenient)
{
    const QByteArray valid = QStringLiteral("中文").toUtf8();
    // Strict mode (false) returns an empty string for any invalid byte, while lenient mode (true)
    // puts U+FFFD in place of each bad byte and keeps the rest.
    EXPECT_EQ(DecodeUtf8(valid, false), QStringLiteral("中文"));
    EXPECT_EQ(DecodeUtf8("a\xff"
                         "b",
                         false),
              QString());
    // The first character takes three UTF-8 bytes, so left(2) leaves a cut sequence.
    EXPECT_EQ(DecodeUtf8(valid.left(2), false), QString()) << "a cut sequence is invalid";
    EXPECT_EQ(DecodeUtf8("a\xff"
                         "b",
                         true),
              QStringLiteral("a\uFFFDb"));
    // Empty input gives an empty string even in lenient mode.
    EXPECT_EQ(DecodeUtf8({}, true), QString());
}

TEST(Charset, DetectionTable)
{
    const QString chinese = QStringLiteral("简体中文页面");
    const QString traditional = QStringLiteral("繁體中文網頁");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int charset;
        QString expected;
    };
    // Charset 0 detects from a meta tag, an XML declaration or valid UTF-8, 1 forces lenient UTF-8
    // and 2 forces the working code page through ToWide; outer whitespace is trimmed in every
    // case. In the big5 case the ASCII tag comes back as is, followed by the decoded traditional
    // text.
    const QByteArray utf8Meta = "<meta charset=\"utf-8\">" + chinese.toUtf8();
    const QByteArray utf8Bare = "<html>" + chinese.toUtf8();
    const QByteArray gbMeta =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + ToNarrow(chinese);
    const QByteArray big5Meta =
        "<meta http-equiv=Content-Type content=\"text/html; charset=big5\">" + encodeAs("Big5", traditional);
    const QByteArray xmlUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>" + chinese.toUtf8() + "</r>";
    const Case cases[] = {
        {"declared utf-8", utf8Meta, 0, QString::fromUtf8(utf8Meta)},
        {"undeclared utf-8", utf8Bare, 0, QString::fromUtf8(utf8Bare)},
        {"gb2312 page", gbMeta, 0, ToWide(gbMeta)},
        {"big5 page", big5Meta, 0,
         QString::fromLatin1(big5Meta.left(big5Meta.indexOf('>') + 1)) + traditional},
        {"xml declaration", xmlUtf8, 0, QString::fromUtf8(xmlUtf8)},
        {"forced utf-8", gbMeta, 1, DecodeUtf8(gbMeta, true)},
        {"forced other on utf-8 page", utf8Bare, 2, ToWide(utf8Bare)},
        {"trimmed", "  <p>x</p>\r\n", 0, QStringLiteral("<p>x</p>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodePageText(c.bytes, c.charset), c.expected) << c.what;
    // DeclaredCharset returns the label as it is written in the tag.
    EXPECT_EQ(DeclaredCharset(big5Meta), "big5");
}

TEST(Charset, DeclaredLabelsAreReadAsBrowsersReadThem)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
        QString expected;
    };
    // Each label is placed in a meta tag and the bytes after it must give the expected text, which
    // shows which table each label is read with.
    const Case cases[] = {
        // euc-kr means windows-949: Korean syllables outside strict EUC-KR too.
        {"euc-kr", "\xB0\xA1\x81\x41\xC6\x52", QStringLiteral("가갂힣")},
        {"ks_c_5601-1987", "\x81\x41", QStringLiteral("갂")},
        // big5 means the web's Big5 (with HKSCS), not the Taiwanese table.
        {"big5", "\xA1\xFE\xC6\xA1\xF9\xFE\xA3\xC0", QStringLiteral("／①￭␀")},
        {"x-x-big5", "\x88\x62\x88\x40\xFA\x5F", QStringLiteral("\u00CA\u0304\u31C0\u5029")},
        // A pair without a character: U+FFFD, and an ASCII second byte stays itself.
        {"big5", "\x81\x41z\x80", QStringLiteral("\uFFFDAz\uFFFD")},
        {"shift_jis", "\x82\xA0\xB1\x80\x7F", QStringLiteral("あｱ\uFFFD\x7F")},
        {"euc-jp", "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", QStringLiteral("あｱ丂")},
        {"windows-1252", "\x80\x81\xE9", QStringLiteral("€\uFFFDé")},
        {"iso-8859-1", "\x80", QStringLiteral("€")},
        {"us-ascii", "\xE9", QStringLiteral("é")},
        {"windows-1255", "\xCA", QStringLiteral("\u05BA")},
        {"koi8-u", "\xAE", QStringLiteral("ў")},
        {"iso-8859-16", "\xA4\xAA", QStringLiteral("€Ș")},
        {"iso-8859-2", "\x85\xB1", QStringLiteral("\uFFFDą")},
        {"utf8", "\xE4\xB8\xAD\xFF", QStringLiteral("中\uFFFD")},
        // Labels browsers do not name but that are known elsewhere: read as declared.
        {"ibm855", "\xDD\xE1\xB7\xEB\xA8\xE5, \xD2\xB7\xE1", QStringLiteral("Привет, мир")},
        {"MacCyrillic", "\x8F\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", QStringLiteral("Привет, мир")},
        // The GBK family and labels nobody knows: the working code page. A page cannot
        // be in an encoding that reads its own ASCII declaration differently (UTF-7, EBCDIC).
        {"gb2312", "\xD6\xD0", QStringLiteral("中")},
        {"x-unknown", "\xD6\xD0", QStringLiteral("中")},
        {"utf-7", "\xD6\xD0+ADw-", QStringLiteral("中+ADw-")},
        {"euc-cn", "\x81\x40\xD6\xD0", QStringLiteral("丂中")},
        {"ibm037", "\xD6\xD0", QStringLiteral("中")},
    };
    for (const Case& c : cases) {
        // The tag is ASCII, so its expected text is the same bytes read as Latin-1, placed before
        // the decoded content.
        const QByteArray meta = QByteArray("<meta charset=") + c.label + ">";
        EXPECT_EQ(DecodePageText(meta + c.bytes, 0), QString::fromLatin1(meta) + c.expected) << c.label;
    }
    // Encodings browsers refuse to read give nothing readable at all.
    EXPECT_EQ(DecodePageText("<meta charset=hz-gb-2312>~{<:Ky2;S{#,NpJ)l6HK!#~}", 0),
              QStringLiteral("\uFFFD"));
}

TEST(Charset, UndecodableBytesNeverBecomeControlCharacters)
{
    // Every byte and every byte pair from 0x80 up, in every legacy encoding of the web.
    QByteArray bytes;
    // Each lead byte from 0x80 to 0xFF is paired with every third trail byte from 0x80, and each
    // pair is followed by a space: 128 leads times 43 trails times 3 bytes gives 16512 bytes.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x80; trail <= 0xFF; trail += 3)
            bytes += char(lead) + QByteArray(1, char(trail)) + ' ';
    }
    for (const char* label :
         {"big5", "euc-kr", "shift_jis", "euc-jp", "iso-2022-jp", "windows-1252", "iso-8859-2", "windows-874",
          "koi8-r", "ibm866", "macintosh", "x-mac-cyrillic", "windows-1253"}) {
        // Each label must map to a legacy decoder, and its output must be non-empty and free of C0
        // controls below 0x20, DEL, and C1 controls 0x80 to 0x9F.
        const LabelDecoding d = EncodingForLabel(label);
        ASSERT_EQ(d.kind, LabelDecoding::Kind::Legacy) << label;
        const QString text = DecodeLegacyEncoding(d.encoding, bytes);
        EXPECT_FALSE(text.isEmpty()) << label;
        for (const QChar c : text)
            EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                << label << " U+" << QByteArray::number(c.unicode(), 16).constData();
    }
}

TEST(ContentCoding, DecodeAndClean)
{
    // Gzip, raw deflate and zlib-wrapped deflate all inflate, and the coding name matches
    // regardless of case. A cut stream, or an identity coding, returns the input bytes unchanged.
    const QByteArray text = "hello hello hello";
    EXPECT_EQ(DecodeContentEncoding(GzipBytes(text), "GZIP"), text);
    EXPECT_EQ(DecodeContentEncoding(RawDeflateBytes(text), "deflate"), text);
    EXPECT_EQ(DecodeContentEncoding(ZlibBytes(text), "deflate"), text);
    EXPECT_EQ(DecodeContentEncoding(GzipBytes(text).left(10), "gzip"), GzipBytes(text).left(10));
    EXPECT_EQ(DecodeContentEncoding(GzipBytes(text), "identity"), GzipBytes(text));
    // Zero bytes are removed and the UTF-8 no-break space C2 A0 becomes a plain space, so a, 0, b,
    // C2 A0, c gives "ab c".
    EXPECT_EQ(CleanReceivedText(QByteArray("a\0b\xC2\xA0"
                                           "c",
                                           6)),
              "ab c");
    // A zero byte between the two bytes of a no-break space is dropped first.
    const std::pair<QByteArray, QByteArray> cleaned[] = {
        {"plain text", "plain text"}, {QByteArray("\xC2\0\xA0", 3), " "}, {"\xC2\xC2\xA0", "\xC2 "},
        {"end\xC2", "end\xC2"},       {"\xA0\xC2", "\xA0\xC2"},
    };
    // A C2 is replaced only when A0 follows it directly (after zero bytes are dropped): a C2
    // before a full pair, a trailing C2 and the reversed order A0 C2 all stay.
    for (const auto& [in, out] : cleaned)
        EXPECT_EQ(CleanReceivedText(in), out) << in.toHex().constData();
}

TEST(FileNames, FromHeaders)
{
    struct Case
    {
        QByteArray headers, name;
    };
    // The parameter name matches regardless of case, with spaces allowed around '=' and the value
    // ending at ';', and quotes of either kind are stripped. filename* yields the part after the
    // two apostrophes with its percent escapes kept, and headers without Content-Disposition give
    // an empty name.
    const Case cases[] = {
        {"Content-Disposition: attachment; filename=\"report.pdf\"\r\n", "report.pdf"},
        {"Content-Disposition: attachment; filename='a b.doc'\r\n", "a b.doc"},
        {"Content-Disposition: attachment; FILENAME = plain.zip ; size=3\r\n", "plain.zip"},
        {"Content-Disposition: attachment; filename*=UTF-8''%E4%B8%AD.txt\r\n", "%E4%B8%AD.txt"},
        {"Content-Disposition: attachment; filename=\"a.pdf\"; filename*=UTF-8''a.pdf\r\n", "a.pdf"},
        {"Content-Type: text/html\r\n", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentDispositionName(c.headers), c.name) << c.headers.constData();
    // Content-Type is found after a status line, its media type matches regardless of case, and
    // parameters after ';' are ignored; unknown types give nothing.
    EXPECT_EQ(ContentTypeExtension("HTTP/1.1 200 OK\r\nContent-Type: Image/JPEG; q=1\r\n"), ".jpg");
    EXPECT_EQ(ContentTypeExtension("Content-Type: application/x-unknown\r\n"), "");
    EXPECT_EQ(ContentTypeExtension("Content-Type: application/vnd.ms-excel\r\n"), ".xls");
}

TEST(FileNames, SignaturesAndParts)
{
    struct Case
    {
        QByteArray bytes, ext;
    };
    // Known leading bytes give an extension, and the ZIP header gives none. "BM.." passes while
    // "BM" alone does not, so the bitmap check needs more than two bytes.
    const Case sigs[] = {
        {"\xFF\xD8\xFF\xE0", ".jpg"},
        {"BM..", ".bmp"},
        {"GIF89a", ".gif"},
        {"\x0A\x05\x01\x08", ".pcx"},
        {"\x89PNG", ".png"},
        {"8BPS", ".psd"},
        {QByteArray("II\x2A\x00", 4), ".tiff"},
        {QByteArray("MM\x00\x2A", 4), ".tiff"},
        {"Rar!", ".rar"},
        {"PK\x03\x04", ""},
        {"BM", ""},
    };
    for (const Case& c : sigs)
        EXPECT_EQ(SniffFileExtension(c.bytes), c.ext) << c.bytes.toHex().constData();
    // The last path segment before the query is taken, so a slash inside the query does not count,
    // and a blank URL gives an empty name.
    EXPECT_EQ(UrlFileName("http://h/a/b.jpg?x=/y.png"), "b.jpg");
    EXPECT_EQ(UrlFileName("  "), "");
    // FileExtension takes from the last dot, but only within the last path segment. BaseName
    // trims, then cuts at the last dot, and a name without a dot stays whole.
    EXPECT_EQ(FileExtension(QStringLiteral("a.tar.gz")), QStringLiteral(".gz"));
    EXPECT_EQ(FileExtension(QStringLiteral("dir.d/file")), QString());
    EXPECT_EQ(BaseName(QStringLiteral(" a.b.c ")), QStringLiteral("a.b"));
    EXPECT_EQ(BaseName(QStringLiteral("abc")), QStringLiteral("abc"));
    // Each character not allowed in Windows file names, both slashes included, becomes '%' plus
    // lowercase hex, while non-ASCII characters stay.
    EXPECT_EQ(SafeFileName(QStringLiteral("a:b?c*\"<>|/\\中.jpg")),
              QStringLiteral("a%3ab%3fc%2a%22%3c%3e%7c%2f%5c中.jpg"));
}

TEST(FileNames, HostileNamesStayInTheFolder)
{
    const QString fallback = QStringLiteral("proposed");
    struct Case
    {
        QString in, out;
    };
    // Empty, blank or dot-only names fall back to the proposed name, and slashes, backslashes and
    // control characters are escaped so no separator or line break remains.
    const Case cases[] = {
        {QStringLiteral(".."), fallback},
        {QStringLiteral("."), fallback},
        {QStringLiteral(""), fallback},
        {QStringLiteral("  "), fallback},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("..%2f..%2fetc%2fpasswd")},
        {QStringLiteral("..\\win.ini"), QStringLiteral("..%5cwin.ini")},
        {QStringLiteral("a\nb\x01.jpg"), QStringLiteral("a%0ab%01.jpg")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainedFileName(c.in, fallback), c.out) << qPrintable(c.in);
    // When the fallback is itself unusable, "download" is used.
    EXPECT_EQ(ContainedFileName(QStringLiteral(".."), QStringLiteral("..")), QStringLiteral("download"));
    // Each of the 300 characters takes three UTF-8 bytes, so the input is 904 bytes; it must be
    // cut to 200 bytes or fewer while keeping ".jpg".
    const QString longName = QString(300, u'长') + QStringLiteral(".jpg");
    const QString shortened = ContainedFileName(longName, fallback);
    EXPECT_LE(shortened.toUtf8().size(), 200);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".jpg")));
}

TEST(FileNames, FreeFileNameNeverPicksAnExistingFile)
{
    QTemporaryDir dir;
    auto touch = [&](const QString& n) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // The wanted name is kept while it is free. After that the proposed base takes the wanted
    // extension, and if that exists too, "_1" is added.
    EXPECT_EQ(FreeFileName(dir.path(), QStringLiteral("report.pdf"), QStringLiteral("p1")),
              QStringLiteral("report.pdf"));
    touch(QStringLiteral("report.pdf"));
    EXPECT_EQ(FreeFileName(dir.path(), QStringLiteral("report.pdf"), QStringLiteral("p1")),
              QStringLiteral("p1.pdf"));
    touch(QStringLiteral("p1.pdf"));
    EXPECT_EQ(FreeFileName(dir.path(), QStringLiteral("report.pdf"), QStringLiteral("p1")),
              QStringLiteral("p1_1.pdf"));
}

TEST(Proxy, SystemListAndChoice)
{
    struct Case
    {
        QByteArray list;
        QByteArray host;
        int port;
    };
    // An http= entry is picked from a scheme list, a bare host:port is accepted, and scheme,
    // credentials and trailing path are stripped; a missing or non-numeric port gives no value.
    const Case cases[] = {
        {"ftp=f:21 http=web.proxy:8080 https=s:443", "web.proxy", 8080},
        {"web.proxy:3128", "web.proxy", 3128},
        {"http://user:pw@web.proxy:3128/", "web.proxy", 3128},
        {"web.proxy", "", 0},
        {"web.proxy:x", "", 0},
    };
    for (const Case& c : cases) {
        const auto r = ParseProxyList(c.list);
        EXPECT_EQ(r.has_value(), c.port > 0) << c.list.constData();
        if (r) {
            EXPECT_EQ(r->host, c.host);
            EXPECT_EQ(r->port, c.port);
        }
    }

    TRDATABASE base;
    base.proxyURL = QStringLiteral("p.local");
    base.proxyport = 1080;
    base.proxyuser = QStringLiteral("  ");
    base.isproxy = 1;
    // A false second argument gives Direct even with a proxy set. isproxy 1 chooses HTTP, 3 SOCKS5
    // with the user passed on, and 7 falls back to Direct.
    EXPECT_EQ(ChooseProxy(base, false).kind, ProxyChoice::Kind::Direct);
    ProxyChoice c = ChooseProxy(base, true);
    EXPECT_EQ(c.kind, ProxyChoice::Kind::Http);
    EXPECT_TRUE(c.user.isEmpty()) << "a blank user means no authentication";
    base.isproxy = 3;
    base.proxyuser = QStringLiteral("u");
    base.proxypwd = QStringLiteral("p");
    c = ChooseProxy(base, true);
    EXPECT_EQ(c.kind, ProxyChoice::Kind::Socks5);
    EXPECT_EQ(c.user, "u");
    base.isproxy = 7;
    EXPECT_EQ(ChooseProxy(base, true).kind, ProxyChoice::Kind::Direct);

    // isproxy 0 takes the system http_proxy variable, and with both spellings unset the choice is
    // Direct.
    base.isproxy = 0;
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", "http://sys.proxy:8080/");
    c = ChooseProxy(base, true);
    EXPECT_EQ(c.kind, ProxyChoice::Kind::Http);
    EXPECT_EQ(c.host, "sys.proxy");
    EXPECT_EQ(c.port, 8080);
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    EXPECT_EQ(ChooseProxy(base, true).kind, ProxyChoice::Kind::Direct);
    if (!saved.isEmpty())
        qputenv("http_proxy", saved);
}

} // namespace

// Pages are decoded straight to the narrow form where the bytes allow; whichever way a
// page goes, both forms must be what decoding the text and converting it would give.
TEST(Charset, DecodedPageAgreesWithTheTextDecoding)
{
    // The GBK page includes a euro sign and a private-use character, and the UTF-8 page a
    // character beyond the BMP and a noncharacter. The list then adds an empty page, blank and
    // ASCII pages, a BOM at either end, and overlong, surrogate, cut and above-range UTF-8
    // sequences. It ends with GBK text followed by four-byte, stray and cut sequences.
    const QByteArray gbk = ToNarrow(QStringLiteral("中文网页，€ 与 \uE000"));
    const QByteArray utf8 = QStringLiteral("中文网页，€ \U0001F600 \uFFFE").toUtf8();
    const QByteArray pages[] = {
        QByteArray(),
        " \t\r\n ",
        " <p>ascii</p>\r\n",
        utf8,
        "  " + utf8 + "\x01 ",
        "<meta charset=\"utf-8\">" + utf8,
        "<meta charset=\"utf-8\"> " + gbk,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8,
        "\xEF\xBB\xBF" + utf8,
        utf8 + "\xEF\xBB\xBF",
        utf8 + "\xC0\x80",
        utf8 + "\xED\xA0\x80",
        utf8 + "\xE4\xB8",
        utf8 + "\xF4\x90\x80\x80",
        " " + gbk + " ",
        "<meta charset=\"gbk\">" + gbk,
        gbk + "\x81\x30\x81\x30",
        gbk + "\x80",
        gbk + "\xFF",
        gbk + "\xD6",
        gbk + "\xD6\x7F",
        "<meta charset=\"big5\">\xA4\xA4\xA4\xE5",
        "<meta charset=\"iso-2022-kr\">abc",
    };
    for (const QByteArray& bytes : pages) {
        for (const int charset : {0, 1, 2}) {
            // For every page and each charset choice 0, 1 and 2, DecodePage's text must match
            // DecodePageText, and its narrow bytes must match ToNarrow of that text, whichever
            // route DecodePage took.
            const DecodedPage page = DecodePage(bytes, charset);
            const QString text = DecodePageText(bytes, charset);
            EXPECT_EQ(page.text, text) << charset << ' ' << bytes.toHex().toStdString();
            EXPECT_EQ(page.narrow, ToNarrow(text)) << charset << ' ' << bytes.toHex().toStdString();
        }
    }
}

// The direct UTF-8 conversion takes exactly what the decoder takes without error: every
// character, and every malformed sequence around the edges of the valid ranges.
TEST(Charset, DirectUtf8ConversionAcceptsWhatTheDecoderAccepts)
{
    QString all;
    // Every scalar value from U+0001 is added, with surrogates skipped; above U+FFFF the step is
    // 37, so U+10000 is followed by U+10025 and the higher planes are sampled.
    for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 37)) {
        if (c < 0xD800 || c > 0xDFFF)
            all += QString::fromUcs4(&c, 1);
    }
    // Valid UTF-8 must convert directly to the same bytes that ToNarrow gives for the decoded
    // text.
    const std::optional<QByteArray> narrow = Utf8ToNarrow(all.toUtf8());
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(*narrow, ToNarrow(all));

    // Each lead byte from 0x80 is followed by second bytes at the edges of the continuation
    // ranges, plus ASCII and invalid bytes. Then come two equal bytes that are either continuation
    // bytes or 'z'. Surrounding 'a' and 'z' make the decoder resynchronise.
    const uchar seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const uchar second : seconds) {
            for (const uchar rest : {uchar(0x80), uchar(0xBF), uchar('z')}) {
                QByteArray bytes("a");
                bytes += char(lead);
                bytes += char(second);
                bytes += char(rest);
                bytes += char(rest);
                bytes += "z";
                // The stateless Qt decoder is the reference: Utf8ToNarrow must succeed exactly
                // when the decoder reports no error, and its result must then match ToNarrow of
                // the decoder's text.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                const QString text = decoder.decode(bytes);
                const std::optional<QByteArray> direct = Utf8ToNarrow(bytes);
                ASSERT_EQ(direct.has_value(), !decoder.hasError()) << bytes.toHex().toStdString();
                if (direct) {
                    EXPECT_EQ(*direct, ToNarrow(text)) << bytes.toHex().toStdString();
                }
            }
        }
    }
}
