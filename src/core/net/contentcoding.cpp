#include "net/contentcoding.h"

#include <cstring>
#include <optional>
#include <zlib.h>

namespace mossgrove {

namespace {

// Inflates with the given window bits (15 + 16 gzip, 15 zlib, -15 raw deflate). Only a
// stream that reaches its end counts; anything else leaves the caller's body alone.
std::optional<QByteArray> inflateWith(const QByteArray& in, int windowBits, bool* truncated)
{
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return std::nullopt;
    struct Guard
    {
        z_stream* s;
        ~Guard() { inflateEnd(s); }
    } guard{&zs};

    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    QByteArray out;
    char chunk[64 * 1024];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - zs.avail_out);
        if (out.size() + produced > kMaxBodyBytes) {
            out.append(chunk, kMaxBodyBytes - out.size());
            if (truncated)
                *truncated = true;
            return out;
        }
        out.append(chunk, produced);
        if (rc == Z_STREAM_END)
            return out;
        if (rc != Z_OK)
            return std::nullopt;
        if (zs.avail_in == 0 && produced == 0)
            return std::nullopt; // truncated stream
    }
}

bool hasZlibHeader(const QByteArray& b)
{
    if (b.size() < 2)
        return false;
    const uint cmf = uchar(b[0]);
    const uint flg = uchar(b[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

} // namespace

QByteArray DecodeContentEncoding(const QByteArray& body, const QByteArray& contentEncoding, bool* truncated)
{
    const QByteArray coding = contentEncoding.toLower();
    if (coding.contains("gzip")) {
        if (body.size() < 2 || uchar(body[0]) != 0x1F || uchar(body[1]) != 0x8B)
            return body;
        return inflateWith(body, 15 + 16, truncated).value_or(body);
    }
    if (coding.contains("deflate")) {
        // Servers send either a zlib stream (as the standard says) or a bare deflate
        // stream; both are accepted.
        if (hasZlibHeader(body)) {
            if (auto out = inflateWith(body, 15, truncated))
                return *out;
        }
        return inflateWith(body, -15, truncated).value_or(body);
    }
    return body;
}

QByteArray CleanReceivedText(QByteArray body)
{
    // Most pages have neither a zero byte nor a no-break space: two byte searches find
    // that out before anything is rewritten.
    const char* const data = body.constData();
    const size_t size = size_t(body.size());
    bool noBreakSpace = false;
    for (const char* at = data; !noBreakSpace;) {
        at = static_cast<const char*>(std::memchr(at, '\xC2', size - size_t(at - data)));
        if (!at)
            break;
        noBreakSpace = at + 1 < data + size && at[1] == '\xA0';
        ++at;
    }
    if (!noBreakSpace && !std::memchr(data, '\0', size))
        return body;
    body.removeIf([](char c) { return c == '\0'; });
    body.replace("\xC2\xA0", " ");
    return body;
}

} // namespace mossgrove
