/*
 * Builds a one-colour 24-bit BMP byte by byte and reads back its size and single pixels, decoding
 * the headers at their fixed little-endian offsets. Pictures from MakeBmp and pictures a library
 * writes go through the same ReadBmpInfo and BmpPixel.
 */
#pragma once
// Small uncompressed pictures for watermark tests, written and read without an image
// library so the tests check the library's output independently.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>

namespace mossgrove::test {

struct Rgb8
{
    uint8_t r, g, b;
    bool operator==(const Rgb8&) const = default;
};

inline QByteArray MakeBmp(int width, int height, Rgb8 colour)
{
    // Each row is padded to a multiple of four bytes: 60 pixels take 180 bytes, and 5 pixels take
    // 15 bytes rounded up to 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    // Pixel data starts after the 14-byte file header and the 40-byte info header.
    QByteArray bmp(54 + stride * height, '\0');
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian(v, bmp.data() + at); };
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian(v, bmp.data() + at); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(stride * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* p = bmp.data() + 54 + y * stride + x * 3;
            // BMP stores each pixel as blue, green, red.
            p[0] = char(colour.b);
            p[1] = char(colour.g);
            p[2] = char(colour.r);
        }
    }
    return bmp;
}

struct BmpInfo
{
    int width = 0;
    int height = 0;
    bool valid = false;
};

inline BmpInfo ReadBmpInfo(const QByteArray& bmp)
{
    BmpInfo info;
    if (bmp.size() < 54 || !bmp.startsWith("BM"))
        return info;
    info.width = qFromLittleEndian<int32_t>(bmp.constData() + 18);
    // A negative height marks rows stored top-down, so only its size counts here.
    info.height = std::abs(qFromLittleEndian<int32_t>(bmp.constData() + 22));
    info.valid = true;
    return info;
}

// The colour at (x, y), counted from the top left; 24- and 32-bit pictures.
inline Rgb8 BmpPixel(const QByteArray& bmp, int x, int y)
{
    const uint32_t offset = qFromLittleEndian<uint32_t>(bmp.constData() + 10);
    const int width = qFromLittleEndian<int32_t>(bmp.constData() + 18);
    const int height = qFromLittleEndian<int32_t>(bmp.constData() + 22);
    const int bpp = qFromLittleEndian<uint16_t>(bmp.constData() + 28);
    const int bytes = bpp / 8;
    const int stride = (width * bpp + 31) / 32 * 4;
    // A positive height means rows are stored bottom-up, so row y from the top is row height-1-y
    // in the data.
    const int row = height > 0 ? height - 1 - y : y;
    const qsizetype at = qsizetype(offset) + qsizetype(row) * stride + qsizetype(x) * bytes;
    // A picture with fewer than three bytes per pixel, or a position beyond the data, reads as
    // black.
    if (bytes < 3 || at + 2 >= bmp.size())
        return {0, 0, 0};
    return {uint8_t(bmp[at + 2]), uint8_t(bmp[at + 1]), uint8_t(bmp[at])};
}

} // namespace mossgrove::test
