/*
 * Tests ApplyWatermark, which draws a logo over a picture file in place, using small BMPs from
 * MakeBmp read back with BmpPixel, plus fixture JPEG and GIF files. The WatermarkTest fixture owns
 * a temporary folder, and key() builds a TRDataKey naming logo.bmp in it, so each test writes
 * logo.bmp first. Local helpers read JPEG quantisation tables and GIF frame counts and palettes,
 * so quality and frame handling are checked without decoding pixels. The peak memory is read from
 * /proc to show that a huge file is refused without being loaded.
 */
#include "base/records.h"
#include "engine/publish/watermark.h"
#include "publish_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// The fixture folder comes from a build-time macro; a missing file gives an empty array, which
// callers assert against.
QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(MOSSGROVE_TEST_FIXTURES "/publish/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The quantisation tables of a JPEG file: equal tables mean an equal quality setting.
QList<QByteArray> quantisationTables(const QByteArray& jpeg)
{
    QList<QByteArray> tables;
    // The walk starts after the start-of-image marker at offset 2. Each segment is 0xFF, a marker
    // byte and a big-endian length that counts its own two bytes, so a DQT (0xDB) payload is
    // length minus 2 bytes at offset 4, and the next segment lies 2 plus length further on. It
    // stops at start-of-scan (0xDA), where entropy-coded data begins, or at any byte that is not
    // 0xFF.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xDB)
            tables << jpeg.mid(at + 4, length - 2);
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return tables;
}

// Holds the frame count and global palette of a GIF.
struct GifSummary
{
    int frames = 0;
    QList<Rgb8> palette;
};

GifSummary summarise(const QByteArray& gif)
{
    GifSummary s;
    if (gif.size() < 13 || !gif.startsWith("GIF8"))
        return s;
    // Reads past the end return 0x3B, the GIF trailer, so a cut file stops the block loop instead
    // of indexing out of range.
    const auto byte = [&](qsizetype i) { return i < gif.size() ? uchar(gif[i]) : uchar(0x3B); };
    qsizetype at = 13;
    // Bit 0x80 of the packed byte at offset 10 announces a global colour table of 2^(n+1) entries,
    // where n is the low three bits; flags 0x81, for example, give 4 entries or 12 bytes.
    const uchar flags = byte(10);
    if (flags & 0x80) {
        const int entries = 1 << ((flags & 7) + 1);
        for (int i = 0; i < entries; ++i)
            s.palette << Rgb8{byte(at + 3 * i), byte(at + 3 * i + 1), byte(at + 3 * i + 2)};
        at += 3 * entries;
    }
    // Data sub-blocks are a length byte followed by that many bytes, ending at a zero length byte
    // that the final increment steps past.
    const auto skipSubBlocks = [&] {
        while (at < gif.size() && byte(at) != 0)
            at += byte(at) + 1;
        ++at;
    };
    while (at < gif.size()) {
        const uchar kind = byte(at);
        // 0x21 starts an extension, whose introducer and label are skipped before its sub-blocks.
        // 0x2C is a 10-byte image descriptor with its packed byte at offset 9, an optional local
        // colour table and an LZW size byte. Anything else, the trailer included, ends the scan.
        if (kind == 0x21) {
            at += 2;
            skipSubBlocks();
        } else if (kind == 0x2C) {
            ++s.frames;
            const uchar local = byte(at + 9);
            at += 10;
            if (local & 0x80)
                at += 3 * (1 << ((local & 7) + 1));
            ++at; // LZW code size
            skipSubBlocks();
        } else {
            break;
        }
    }
    return s;
}

const Rgb8 kWhite{255, 255, 255};
const Rgb8 kRed{255, 0, 0};

class WatermarkTest : public ::testing::Test
{
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Each key points at logo.bmp in the folder with the given position code and alpha; logow and
    // logoh start at 1 unless a test changes them.
    TRDataKey key(int position, int alpha = 255)
    {
        TRDataKey k;
        k.imgmark = true;
        k.imgmarkfilename = dir.filePath(QStringLiteral("logo.bmp"));
        k.imgwz = position;
        k.imgalpha = alpha;
        k.logow = 1;
        k.logoh = 1;
        return k;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(WatermarkTest, LogoLandsOnTheChosenSpot)
{
    write(QStringLiteral("logo.bmp"), MakeBmp(10, 10, kRed));
    struct Case
    {
        int position;
        int x, y;   // a pixel inside the logo
        int ox, oy; // a pixel that stays white
    };
    // On a 100x80 picture with a 10x10 logo, the cases show 1 top-left, 3 top-right, 5 centre, 7
    // bottom-left, 9 bottom-right and 0 also centre.
    const Case cases[] = {{1, 2, 2, 97, 77}, {3, 97, 2, 2, 2},  {5, 50, 40, 2, 2},
                          {7, 2, 77, 2, 2},  {9, 97, 77, 2, 2}, {0, 50, 40, 97, 77}};
    for (const Case& c : cases) {
        // The picture is rewritten on every pass because ApplyWatermark changes it in place.
        const QString picture = write(QStringLiteral("p.bmp"), MakeBmp(100, 80, kWhite));
        ASSERT_EQ(ApplyWatermark(key(c.position), picture), 0) << c.position;
        const QByteArray out = read(picture);
        EXPECT_EQ(ReadBmpInfo(out).width, 100);
        EXPECT_EQ(BmpPixel(out, c.x, c.y), kRed) << c.position;
        EXPECT_EQ(BmpPixel(out, c.ox, c.oy), kWhite) << c.position;
    }
}

TEST_F(WatermarkTest, OpacityAndOversizedLogo)
{
    write(QStringLiteral("logo.bmp"), MakeBmp(10, 10, kRed));
    QString picture = write(QStringLiteral("p.bmp"), MakeBmp(100, 80, kWhite));
    // Alpha 0 leaves the pixel white; alpha 128 blends red over white, so red stays 255 while
    // green falls near halfway, between 100 and 155.
    ASSERT_EQ(ApplyWatermark(key(1, 0), picture), 0);
    EXPECT_EQ(BmpPixel(read(picture), 2, 2), kWhite);
    ASSERT_EQ(ApplyWatermark(key(1, 128), picture), 0);
    const Rgb8 half = BmpPixel(read(picture), 2, 2);
    EXPECT_EQ(half.r, 255);
    EXPECT_GT(half.g, 100);
    EXPECT_LT(half.g, 155);

    // Wider than the picture but within the size ratio: placed at a negative x and cut
    // back to the picture.
    write(QStringLiteral("logo.bmp"), MakeBmp(150, 10, kRed));
    picture = write(QStringLiteral("q.bmp"), MakeBmp(100, 80, kWhite));
    TRDataKey k = key(9);
    // With logow 0.5 a 150-wide logo is accepted on a 100-wide picture; position 9 aligns it
    // right, so it starts at 100 - 150 = -50, and being 10 high it covers rows 70 to 79 but not
    // row 60.
    k.logow = 0.5f;
    ASSERT_EQ(ApplyWatermark(k, picture), 0);
    QByteArray out = read(picture);
    EXPECT_EQ(ReadBmpInfo(out).width, 100);
    EXPECT_EQ(ReadBmpInfo(out).height, 80);
    EXPECT_EQ(BmpPixel(out, 0, 75), kRed);
    EXPECT_EQ(BmpPixel(out, 0, 60), kWhite);

    // Too small for the ratio: untouched.
    k.logow = 1;
    // The bytes are compared whole, so any rewrite of the file would fail here, not just a changed
    // pixel.
    const QByteArray before = MakeBmp(100, 80, kWhite);
    picture = write(QStringLiteral("r.bmp"), before);
    ASSERT_EQ(ApplyWatermark(k, picture), 0);
    EXPECT_EQ(read(picture), before);
}

TEST_F(WatermarkTest, ResultCodesAndUntouchedFiles)
{
    const QByteArray picture = MakeBmp(40, 40, kWhite);
    write(QStringLiteral("logo.bmp"), MakeBmp(10, 10, kRed));
    write(QStringLiteral("bad.png"), "not a picture at all");
    write(QStringLiteral("a.PNG"), picture);
    write(QStringLiteral("a.webp"), picture);

    TRDataKey noName = key(1);
    noName.imgmarkfilename.clear();
    TRDataKey noLogo = key(1);
    noLogo.imgmarkfilename = dir.filePath(QStringLiteral("missing.bmp"));
    TRDataKey badLogo = key(1);
    badLogo.imgmarkfilename = dir.filePath(QStringLiteral("bad.png"));
    TRDataKey off = key(1);
    off.imgmark = false;

    struct Case
    {
        const char* what;
        TRDataKey key;
        const char* file;
        int result;
    };
    // The codes seen are 0 when marking is off or the file is .webp, 1 with no logo name, 2 for a
    // missing picture, 3 for a missing logo, 4 for an unreadable picture and 5 for an unreadable
    // logo.
    const Case cases[] = {
        {"off", off, "a.PNG", 0},
        {"webp", key(1), "a.webp", 0},
        {"no logo name", noName, "a.PNG", 1},
        {"missing picture", key(1), "none.png", 2},
        {"missing logo", noLogo, "a.PNG", 3},
        {"bad picture", key(1), "bad.png", 4},
        {"bad logo", badLogo, "a.PNG", 5},
    };
    for (const Case& c : cases) {
        // a.PNG is restored before each case so an earlier mark cannot affect a later one; a.webp
        // is checked every time to show it is never changed.
        write(QStringLiteral("a.PNG"), picture);
        EXPECT_EQ(ApplyWatermark(c.key, dir.filePath(QString::fromLatin1(c.file))), c.result) << c.what;
        EXPECT_EQ(read(dir.filePath(QStringLiteral("a.webp"))), picture);
        if (c.result != 0 || !c.key.imgmark) {
            EXPECT_EQ(read(dir.filePath(QStringLiteral("a.PNG"))), picture) << c.what;
        }
    }
    // Capital extension: marked, in the format the bytes have.
    ASSERT_EQ(ApplyWatermark(key(1), dir.filePath(QStringLiteral("a.PNG"))), 0);
    // a.PNG holds BMP bytes, so BmpPixel can read it back after marking.
    EXPECT_EQ(BmpPixel(read(dir.filePath(QStringLiteral("a.PNG"))), 1, 1), kRed);
    // Code 6 maps to the fixed warning text checked here.
    EXPECT_EQ(WatermarkWarning(6), QStringLiteral("警告：水印处理失败"));
}

TEST_F(WatermarkTest, JpegQualityAndFirstGifFrameKept)
{
    write(QStringLiteral("logo.bmp"), MakeBmp(6, 6, Rgb8{0, 255, 0}));
    const QByteArray jpeg = fixture(QStringLiteral("picture.jpg"));
    ASSERT_FALSE(jpeg.isEmpty());
    const QString jpegPath = write(QStringLiteral("p.jpg"), jpeg);
    // The marked JPEG must differ from the original yet keep the same quantisation tables, so it
    // is re-encoded at its own quality; the non-empty check stops two empty lists from matching.
    ASSERT_EQ(ApplyWatermark(key(5), jpegPath), 0);
    const QByteArray marked = read(jpegPath);
    EXPECT_NE(marked, jpeg);
    EXPECT_FALSE(quantisationTables(jpeg).isEmpty());
    EXPECT_EQ(quantisationTables(marked), quantisationTables(jpeg));

    // An animation keeps only its first (red) frame; the second (blue) one is gone.
    const QByteArray gif = fixture(QStringLiteral("animated.gif"));
    // The fixture must have two frames for the one-frame result to mean anything, and the logo's
    // green must appear in the new palette.
    ASSERT_EQ(summarise(gif).frames, 2);
    const QString gifPath = write(QStringLiteral("a.gif"), gif);
    ASSERT_EQ(ApplyWatermark(key(1), gifPath), 0);
    const GifSummary out = summarise(read(gifPath));
    EXPECT_EQ(out.frames, 1);
    EXPECT_TRUE(out.palette.contains(Rgb8{255, 0, 0}));
    EXPECT_TRUE(out.palette.contains(Rgb8{0, 255, 0}));
    EXPECT_FALSE(out.palette.contains(Rgb8{0, 0, 255}));
}

namespace {

// The peak of this process's memory since the last reset, in bytes (0 where unknown).
qint64 peakMemory()
{
    // VmHWM in the Linux status file is the resident peak in kB, so its first number is multiplied
    // by 1024; an unreadable file or a missing line gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets that peak; when the write fails, the test is
    // skipped because there is no fresh baseline.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace

TEST_F(WatermarkTest, AHugePictureIsNeverReadIntoMemory)
{
    write(QStringLiteral("logo.bmp"), MakeBmp(6, 6, Rgb8{0, 255, 0}));
    // 300 MB that begin like a PNG file (sparse: nothing is written in between).
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the 8-byte PNG signature is written, and resize extends the file to 300 MB with
        // zeros.
        f.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
        ASSERT_TRUE(f.resize(300LL * 1024 * 1024));
    }
    if (!resetPeakMemory())
        GTEST_SKIP() << "the peak memory of the process cannot be measured here";
    const qint64 before = peakMemory();
    // The file is refused with code 4, the peak grows by less than 32 MB against a 300 MB file,
    // and the file keeps its size.
    EXPECT_EQ(ApplyWatermark(key(5), path), 4);
    EXPECT_LT(peakMemory() - before, 32LL * 1024 * 1024);
    EXPECT_EQ(QFileInfo(path).size(), 300LL * 1024 * 1024);
}
