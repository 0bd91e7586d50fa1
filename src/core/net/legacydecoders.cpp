/*
 * Turns bytes in a named legacy encoding into text. Single-byte encodings use 128-entry tables and
 * Big5, EUC-KR, Shift_JIS and EUC-JP use byte-pair tables, all probed from ICU converters and
 * built on first use of each name. They are kept in one mutex-guarded store and read afterwards
 * without the lock. Entries are char32_t values where kNone is undecodable and values from
 * kPairBase are two-character sequences; append turns each entry into UTF-16. DecodeLegacyEncoding
 * picks the decoder by name, sends ISO-2022-JP to Qt's decoder, and passes any other name to
 * DecodeWithIcu.
 */
#include "net/encodinglabels.h"
#include "net/icuencodings.h"

#include <QStringDecoder>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unicode/ucnv.h>
#include <vector>

// Legacy encodings decoded as browsers decode them. The decoding steps are the web's
// (a bad byte pair whose second byte is ASCII gives U+FFFD and that ASCII character);
// the tables are ICU's converters of the same encodings, read once per encoding, with
// the few places where ICU's tables differ from the web's corrected below. ICU maps the
// user-defined areas to private-use characters where browsers see no character; those
// count as undecodable here.

namespace mossgrove {

namespace {

// Zero is free to mean "no character" because decodeOne returns kNone for every control character,
// NUL included.
constexpr char32_t kNone = 0;
constexpr char16_t kReplacement = 0xFFFD;
// Table values from here on stand for two characters (kPairs), not one.
constexpr char32_t kPairBase = 0x110000;
// Indexed by the table value minus kPairBase. 0x110000 is one past the last Unicode code point, so
// no real character collides with these values.
const char16_t* const kPairs[] = {u"\u00CA\u0304", u"\u00CA\u030C", u"\u00EA\u0304", u"\u00EA\u030C"};

// Lets a unique_ptr close the converter when the table build that opened it ends.
struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Null when ICU lacks the converter; each builder then leaves its table all kNone.
Converter openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Any error makes the whole sequence unmapped.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Also null when the stop callback cannot be installed.
    return U_FAILURE(status) ? nullptr : std::move(c);
}

// The BMP private-use area and the supplementary private-use planes from 0xF0000 upward.
bool isPrivateUse(char32_t c)
{
    return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

// C0 controls, DEL and the C1 range.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The one character ICU decodes these bytes to, or kNone.
char32_t decodeOne(UConverter* c, const char* bytes, int length)
{
    // Each probe decodes a separate sequence, so no converter state from the previous probe may
    // carry over.
    ucnv_reset(c);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    // With the stop callback an unmapped sequence sets a failure status. One unit is a BMP
    // character, two must form a surrogate pair, and any other result counts as no character.
    const int32_t n = ucnv_toUChars(c, out, 4, bytes, length, &status);
    if (U_FAILURE(status) || n < 1 || n > 2)
        return kNone;
    char32_t code = out[0];
    if (n == 2) {
        if (!QChar::isHighSurrogate(out[0]) || !QChar::isLowSurrogate(out[1]))
            return kNone;
        code = QChar::surrogateToUcs4(out[0], out[1]);
    }
    return isPrivateUse(code) || isControl(code) ? kNone : code;
}

// Where ICU's Big5-HKSCS table differs from the web's Big5 (HKSCS-2008 characters ICU
// keeps in the private-use area or lacks, and the control pictures at 0xA3C0).
const std::pair<quint16, char32_t> kBig5Corrections[] = {
    {0x87A4, 0x9F97}, {0x87AC, 0x9F96}, {0x8840, 0x31C0}, {0x8841, 0x31C1}, {0x8842, 0x31C2},
    {0x8843, 0x31C3}, {0x8844, 0x31C4}, {0x8846, 0x31C5}, {0x8849, 0x31C6}, {0x884A, 0x31C7},
    {0x884D, 0x31C8}, {0x884F, 0x31C9}, {0x8850, 0x31CA}, {0x8851, 0x31CB}, {0x8852, 0x31CC},
    {0x8854, 0x31CD}, {0x8855, 0x31CE}, {0x88A9, 0x23DA}, {0x88AA, 0x23DB}, {0x8C43, 0x9FA6},
    {0x8C6D, 0x9FA7}, {0x8C74, 0x9FA8}, {0x8CB7, 0x9FA9}, {0x8CB9, 0x9FAA}, {0x8CBB, 0x9FAB},
    {0x8CC0, 0x9FAC}, {0x8CD7, 0x9FAD}, {0x8CD8, 0x9FAE}, {0x8CDA, 0x9FAF}, {0x8CED, 0x9FB2},
    {0x8D48, 0x9FB3}, {0x8E69, 0x7BB8}, {0x8E6F, 0x7C06}, {0x8E7E, 0x7CCE}, {0x8EAB, 0x7DD2},
    {0x8EB4, 0x7E1D}, {0x8ECD, 0x8005}, {0x8ED0, 0x8028}, {0x8F57, 0x83C1}, {0x8F69, 0x84A8},
    {0x8F6E, 0x840F}, {0x8FCB, 0x89A6}, {0x8FCC, 0x89A9}, {0x8FFE, 0x8D77}, {0x906D, 0x90FD},
    {0x907A, 0x92B9}, {0x90DC, 0x975C}, {0x90F1, 0x97FF}, {0x91BF, 0x9F16}, {0x9244, 0x8503},
    {0x92AF, 0x5159}, {0x92B0, 0x515B}, {0x92B1, 0x515D}, {0x92B2, 0x515E}, {0x92C8, 0x936E},
    {0x92D1, 0x7479}, {0x9447, 0x6D67}, {0x94CA, 0x799B}, {0x95D9, 0x9097}, {0x9644, 0x975D},
    {0x96ED, 0x701E}, {0x96FC, 0x5B28}, {0x9B76, 0x7201}, {0x9B78, 0x77D7}, {0x9B7B, 0x7E87},
    {0x9BC6, 0x99D6}, {0x9BDE, 0x91D4}, {0x9BEC, 0x60DE}, {0x9BF6, 0x6FB6}, {0x9C42, 0x8F36},
    {0x9C53, 0x4FBB}, {0x9C62, 0x71DF}, {0x9C68, 0x9104}, {0x9C6B, 0x9DF0}, {0x9C77, 0x83CF},
    {0x9CBC, 0x5C10}, {0x9CBD, 0x79E3}, {0x9CD0, 0x5A67}, {0x9D57, 0x8F0B}, {0x9D5A, 0x7B51},
    {0x9DC4, 0x62D0}, {0x9EA9, 0x6062}, {0x9EEF, 0x75F9}, {0x9EFD, 0x6C4A}, {0x9F60, 0x9B2E},
    {0x9F66, 0x9F17}, {0x9FCB, 0x50ED}, {0x9FD8, 0x5F0C}, {0xA063, 0x880F}, {0xA077, 0x62CE},
    {0xA0D5, 0x7468}, {0xA0DF, 0x7162}, {0xA0E4, 0x7250}, {0xA3C0, 0x2400}, {0xA3C1, 0x2401},
    {0xA3C2, 0x2402}, {0xA3C3, 0x2403}, {0xA3C4, 0x2404}, {0xA3C5, 0x2405}, {0xA3C6, 0x2406},
    {0xA3C7, 0x2407}, {0xA3C8, 0x2408}, {0xA3C9, 0x2409}, {0xA3CA, 0x240A}, {0xA3CB, 0x240B},
    {0xA3CC, 0x240C}, {0xA3CD, 0x240D}, {0xA3CE, 0x240E}, {0xA3CF, 0x240F}, {0xA3D0, 0x2410},
    {0xA3D1, 0x2411}, {0xA3D2, 0x2412}, {0xA3D3, 0x2413}, {0xA3D4, 0x2414}, {0xA3D5, 0x2415},
    {0xA3D6, 0x2416}, {0xA3D7, 0x2417}, {0xA3D8, 0x2418}, {0xA3D9, 0x2419}, {0xA3DA, 0x241A},
    {0xA3DB, 0x241B}, {0xA3DC, 0x241C}, {0xA3DD, 0x241D}, {0xA3DE, 0x241E}, {0xA3DF, 0x241F},
    {0xA3E0, 0x2421}, {0xC6CF, 0x5EF4}, {0xC6D3, 0x65E0}, {0xC6D5, 0x7676}, {0xC6D7, 0x96B6},
    {0xC6DE, 0x3003}, {0xC6DF, 0x4EDD}, {0xC879, 0x31CF}, {0xC8A1, 0x9FB0}, {0xC8A3, 0x9FB1},
    {0xFA5F, 0x5029}, {0xFA66, 0x507D}, {0xFABD, 0x5305}, {0xFAC5, 0x5344}, {0xFAD5, 0x537F},
    {0xFB48, 0x5605}, {0xFBB8, 0x5A77}, {0xFBF3, 0x5E75}, {0xFBF9, 0x5ED0}, {0xFC4F, 0x5F58},
    {0xFC6C, 0x60A4}, {0xFCB9, 0x6490}, {0xFCE2, 0x6674}, {0xFCF1, 0x675E}, {0xFDB7, 0x6C9C},
    {0xFDB8, 0x6E1D}, {0xFDBB, 0x6E2F}, {0xFDF1, 0x716E}, {0xFE52, 0x732A}, {0xFE6F, 0x745C},
    {0xFEAA, 0x74E9}, {0xFEDD, 0x7809},
};

// ISO-8859-16 (which ICU does not have) where it differs from ISO-8859-1.
const std::pair<quint8, char32_t> kLatin10[] = {
    {0xA1, 0x104}, {0xA2, 0x105}, {0xA3, 0x141},  {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x160},
    {0xA8, 0x161}, {0xAA, 0x218}, {0xAC, 0x179},  {0xAE, 0x17A},  {0xAF, 0x17B},  {0xB2, 0x10C},
    {0xB3, 0x142}, {0xB4, 0x17D}, {0xB5, 0x201D}, {0xB8, 0x17E},  {0xB9, 0x10D},  {0xBA, 0x219},
    {0xBC, 0x152}, {0xBD, 0x153}, {0xBE, 0x178},  {0xBF, 0x17C},  {0xC3, 0x102},  {0xC5, 0x106},
    {0xD0, 0x110}, {0xD1, 0x143}, {0xD5, 0x150},  {0xD7, 0x15A},  {0xD8, 0x170},  {0xDD, 0x118},
    {0xDE, 0x21A}, {0xE3, 0x103}, {0xE5, 0x107},  {0xF0, 0x111},  {0xF1, 0x144},  {0xF5, 0x151},
    {0xF7, 0x15B}, {0xF8, 0x171}, {0xFD, 0x119},  {0xFE, 0x21B},
};

// encoding is the name DecodeLegacyEncoding receives; converter is the ICU converter its table is
// probed from.
struct SingleByteSource
{
    const char* encoding;
    const char* converter;
};

// singleByteTable answers only the names listed here.
const SingleByteSource kSingleByte[] = {
    {"IBM866", "ibm-866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-10", "iso-8859_10-1998"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "iso-8859_14-1998"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-1"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "ibm-1168"},
    {"macintosh", "macos-0_2-10.2"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "macos-7_3-10.2"},
};

// A table of the bytes 0x80-0xFF.
using SingleByteTable = std::array<char32_t, 128>;

// table{} starts all kNone, so when the converter cannot be opened every byte from 0x80 gives
// U+FFFD while ASCII still passes.
SingleByteTable buildSingleByte(const char* encoding, const char* converterName)
{
    SingleByteTable table{};
    Converter c = openConverter(converterName);
    if (!c)
        return table;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = char(b);
        // One probe per high byte; the result is stored at byte minus 0x80.
        table[b - 0x80] = decodeOne(c.get(), &byte, 1);
    }
    const QByteArray name(encoding);
    // ISO-8859-16 is read from the ISO-8859-1 converter and kLatin10 overwrites the bytes that
    // differ; bytes not listed keep their Latin-1 character.
    if (name == "ISO-8859-16") {
        for (const auto& [byte, code] : kLatin10)
            table[byte - 0x80] = code;
    } else if (name == "KOI8-U") {
        // The web's KOI8-U has the Belarusian short u as well.
        table[0xAE - 0x80] = 0x045E;
        table[0xBE - 0x80] = 0x040E;
    } else if (name == "windows-1253") {
        // Byte 0xAA is made undecodable whatever ICU mapped it to.
        table[0xAA - 0x80] = kNone;
    } else if (name == "windows-1255") {
        // Byte 0xCA gets this character in place of ICU's.
        table[0xCA - 0x80] = 0x05BA;
    }
    return table;
}

// Byte pairs: lead 0x81-0xFE, trail 0x40-0xFE.
constexpr int kTrails = 0xFF - 0x40;
using PairTable = std::vector<char32_t>;

// Row-major with kTrails (191) trails per lead: (0x81, 0x40) is 0 and (0x82, 0x41) is 192. lookup
// checks the trail range; each decoder's lead test keeps the lead within 0x81-0xFE.
int pairIndex(int lead, int trail)
{
    return (lead - 0x81) * kTrails + (trail - 0x40);
}

// Every pair (with prefix in front, for EUC-JP's JIS X 0212) as ICU decodes it.
PairTable buildPairs(const char* converterName, const QByteArray& prefix = {})
{
    // 126 leads times 191 trails, 24066 entries, all kNone at first.
    PairTable table(size_t(0xFE - 0x81 + 1) * kTrails, kNone);
    Converter c = openConverter(converterName);
    if (!c)
        return table;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // For JIS0212 the probe is 0x8F, lead, trail, but the result is stored under (lead,
            // trail) alone, which is how decodeEucJp looks it up.
            const QByteArray bytes = prefix + char(lead) + char(trail);
            table[size_t(pairIndex(lead, trail))] = decodeOne(c.get(), bytes.constData(), int(bytes.size()));
        }
    }
    return table;
}

PairTable buildBig5()
{
    PairTable table = buildPairs("big5-hkscs");
    // The corrections are applied after the ICU probe, so they win over it.
    for (const auto& [bytes, code] : kBig5Corrections)
        table[size_t(pairIndex(bytes >> 8, bytes & 0xFF))] = code;
    // Four pairs stand for a letter with a combining mark.
    const int trails[] = {0x62, 0x64, 0xA3, 0xA5};
    // Pair 0x88 with trails[k] gets kPairBase + k, which append expands to kPairs[k].
    for (int k = 0; k < 4; ++k)
        table[size_t(pairIndex(0x88, trails[k]))] = kPairBase + char32_t(k);
    return table;
}

PairTable buildShiftJis()
{
    PairTable table = buildPairs("windows-31j");
    // The user-defined area, which browsers map to private-use characters.
    for (int lead = 0xF0; lead <= 0xF9; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            // For lead 0xF0 and trail 0x40 the pointer is 47 × 188 = 8836, which gives U+E000.
            // Trail 0x80 skips the gap at 0x7F: pointer 8836 + 63, giving U+E03F.
            const int pointer = (lead - 0xC1) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
            table[size_t(pairIndex(lead, trail))] = char32_t(0xE000 - 8836 + pointer);
        }
    }
    return table;
}

PairTable buildJis0212()
{
    PairTable table = buildPairs("euc-jp-2007", QByteArray(1, char(0x8F)));
    // Rows 83 and up hold IBM's extensions in ICU's table only.
    for (int lead = 0xF3; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            table[size_t(pairIndex(lead, trail))] = kNone;
    }
    return table;
}

// One lock guards both maps.
struct Tables
{
    std::mutex lock;
    std::map<QByteArray, SingleByteTable> singleByte;
    std::map<QByteArray, PairTable> pairs;
};

Tables& tables()
{
    // A function-local static, initialised once on first use even when threads race.
    static Tables t;
    return t;
}

const PairTable& pairTable(const QByteArray& name)
{
    Tables& t = tables();
    // The build runs under the lock, so two threads that first ask for the same table build it
    // once. The reference stays valid after the lock is released, because std::map nodes do not
    // move on insertion and nothing here erases entries.
    std::lock_guard guard(t.lock);
    auto it = t.pairs.find(name);
    if (it == t.pairs.end()) {
        PairTable table;
        // The decoders below ask only for these five names.
        if (name == "Big5")
            table = buildBig5();
        else if (name == "EUC-KR")
            table = buildPairs("windows-949");
        else if (name == "Shift_JIS")
            table = buildShiftJis();
        else if (name == "EUC-JP")
            table = buildPairs("euc-jp-2007");
        else if (name == "JIS0212")
            table = buildJis0212();
        it = t.pairs.emplace(name, std::move(table)).first;
    }
    return it->second;
}

const SingleByteTable* singleByteTable(const QByteArray& name)
{
    // The lock is taken only for a listed name; any other returns nullptr without touching the
    // store.
    for (const SingleByteSource& s : kSingleByte) {
        if (name != s.encoding)
            continue;
        Tables& t = tables();
        std::lock_guard guard(t.lock);
        auto it = t.singleByte.find(name);
        if (it == t.singleByte.end())
            it = t.singleByte.emplace(name, buildSingleByte(s.encoding, s.converter)).first;
        return &it->second;
    }
    return nullptr;
}

bool isAscii(int b)
{
    return b < 0x80;
}

void append(QString& out, char32_t code)
{
    // An undecodable byte or pair becomes one U+FFFD.
    if (code == kNone) {
        out += QChar(kReplacement);
    } else if (code >= kPairBase) {
        // A pair value expands to its two UTF-16 characters.
        out += QString::fromUtf16(kPairs[code - kPairBase]);
    } else if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(char16_t(code));
    }
}

QString decodeSingleByte(const SingleByteTable& table, const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const int b = uchar(ch);
        if (isAscii(b))
            out += QChar(char16_t(b));
        else
            append(out, table[size_t(b - 0x80)]);
    }
    return out;
}

// The shared shape of the double-byte decoders: an ASCII byte is itself; a lead byte
// takes the next byte as its trail; a pair without a character is U+FFFD, and an ASCII
// trail is then read again on its own.
template <typename IsLead, typename Decode>
QString decodeDoubleByte(const QByteArray& bytes, IsLead isLead, Decode decode)
{
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const int b = uchar(bytes[i]);
        if (isAscii(b)) {
            out += QChar(char16_t(b));
            continue;
        }
        // A non-ASCII byte that starts no pair is decoded alone with trail -1, so the decoder may
        // still map it (Shift_JIS katakana) or return kNone.
        if (!isLead(b)) {
            append(out, decode(b, -1));
            continue;
        }
        // A lead as the last byte gives one U+FFFD and ends the text.
        if (i + 1 >= n) {
            out += QChar(kReplacement);
            break;
        }
        const int trail = uchar(bytes[i + 1]);
        // For example, 0x81 followed by "<" is out of every table's trail range: it gives U+FFFD,
        // and "<" is then read as itself.
        const char32_t code = decode(b, trail);
        append(out, code);
        // A pair without a character leaves an ASCII trail to be read on its own.
        if (code != kNone || !isAscii(trail))
            ++i;
    }
    return out;
}

char32_t lookup(const PairTable& table, int lead, int trail)
{
    // Guards the trail range; a trail of -1 also lands here as kNone.
    if (trail < 0x40 || trail > 0xFE)
        return kNone;
    return table[size_t(pairIndex(lead, trail))];
}

QString decodeBig5(const QByteArray& bytes)
{
    const PairTable& table = pairTable("Big5");
    // In Big5 every byte from 0x81 to 0xFE is a lead; 0x80 and 0xFF alone have no character.
    return decodeDoubleByte(
        bytes, [](int l) { return l >= 0x81 && l <= 0xFE; },
        [&](int l, int t) { return t < 0 ? kNone : lookup(table, l, t); });
}

QString decodeEucKr(const QByteArray& bytes)
{
    const PairTable& table = pairTable("EUC-KR");
    return decodeDoubleByte(
        bytes, [](int l) { return l >= 0x81 && l <= 0xFE; },
        [&](int l, int t) { return t < 0x41 ? kNone : lookup(table, l, t); });
}

QString decodeShiftJis(const QByteArray& bytes)
{
    const PairTable& table = pairTable("Shift_JIS");
    return decodeDoubleByte(
        bytes, [](int l) { return (l >= 0x81 && l <= 0x9F) || (l >= 0xE0 && l <= 0xFC); },
        [&](int l, int t) -> char32_t {
            if (t < 0) {
                // Half-width katakana; 0x80 is a control code, so undecodable here.
                return l >= 0xA1 && l <= 0xDF ? char32_t(0xFF61 - 0xA1 + l) : kNone;
            }
            // The table covers trails up to 0xFE, but Shift_JIS trails stop at 0xFC and skip 0x7F.
            return t == 0x7F || t > 0xFC ? kNone : lookup(table, l, t);
        });
}

QString decodeEucJp(const QByteArray& bytes)
{
    const PairTable& jis0208 = pairTable("EUC-JP");
    const PairTable& jis0212 = pairTable("JIS0212");
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    const auto inRow = [](int b) { return b >= 0xA1 && b <= 0xFE; };
    for (qsizetype i = 0; i < n; ++i) {
        const int b = uchar(bytes[i]);
        if (isAscii(b)) {
            out += QChar(char16_t(b));
            continue;
        }
        const int next = i + 1 < n ? uchar(bytes[i + 1]) : -1;
        // 0x8E with a byte from 0xA1 to 0xDF is half-width katakana, found by the same offset as
        // in Shift_JIS.
        if (b == 0x8E && next >= 0xA1 && next <= 0xDF) {
            out += QChar(char16_t(0xFF61 - 0xA1 + next));
            ++i;
            continue;
        }
        // 0x8F with a row byte starts a three-byte character from the JIS X 0212 table.
        if (b == 0x8F && inRow(next)) {
            const int trail = i + 2 < n ? uchar(bytes[i + 2]) : -1;
            const char32_t code = inRow(trail) ? jis0212[size_t(pairIndex(next, trail))] : kNone;
            append(out, code);
            // A found character, or a non-ASCII third byte, is consumed with the first two (i +=
            // 2, plus the loop's ++i); otherwise only 0x8F and the row byte are consumed, and an
            // ASCII third byte is read again on its own.
            i += (code != kNone || (trail >= 0 && !isAscii(trail))) ? 2 : 1;
            continue;
        }
        // Bytes 0x80-0x8D, 0x90-0xA0 and 0xFF each give one U+FFFD and consume nothing after them.
        if (b != 0x8E && b != 0x8F && !inRow(b)) {
            out += QChar(kReplacement);
            continue;
        }
        if (next < 0) {
            out += QChar(kReplacement);
            break;
        }
        // A 0x8E or 0x8F whose next byte is outside the ranges handled above lands here and gives
        // kNone.
        const char32_t code = inRow(b) && inRow(next) ? jis0208[size_t(pairIndex(b, next))] : kNone;
        append(out, code);
        if (code != kNone || !isAscii(next))
            ++i;
    }
    return out;
}

// Control codes that no byte of the page meant as such become U+FFFD.
QString withoutC1Controls(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = QChar(kReplacement);
    }
    return text;
}

} // namespace

QString DecodeLegacyEncoding(const char* encoding, const QByteArray& bytes)
{
    // Single-byte names are tried first; singleByteTable returns null for every other name.
    const QByteArray name(encoding);
    if (const SingleByteTable* table = singleByteTable(name))
        return decodeSingleByte(*table, bytes);
    if (name == "Big5")
        return decodeBig5(bytes);
    if (name == "EUC-KR")
        return decodeEucKr(bytes);
    if (name == "Shift_JIS")
        return decodeShiftJis(bytes);
    if (name == "EUC-JP")
        return decodeEucJp(bytes);
    if (name == "ISO-2022-JP") {
        // Stateless: nothing is carried between calls, so each call decodes its bytes from the
        // initial state.
        QStringDecoder decoder("ISO-2022-JP", QStringConverter::Flag::Stateless);
        // When Qt offers no such decoder, the name goes on to DecodeWithIcu.
        if (decoder.isValid())
            return withoutC1Controls(decoder.decode(bytes));
    }
    // Any other name goes straight to ICU; the result is empty when ICU has no converter of that
    // name.
    return DecodeWithIcu(encoding, bytes);
}

} // namespace mossgrove
