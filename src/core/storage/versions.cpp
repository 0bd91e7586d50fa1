/*
 * Orders dotted version texts: each is cut into four parts padded with "0" and compared part by
 * part as numbers, falling back to a byte-wise comparison of the whole texts once a part is not a
 * number.
 */
#include "storage/versions.h"

#include <QStringList>

namespace mossgrove {

namespace {

QStringList fourParts(const QString& version)
{
    // For "2.5" the split gives "2", "5", "" before the last piece is dropped; padding then makes
    // 2, 5, 0, 0.
    QStringList parts = (version + u'.').split(u'.');
    parts.removeLast(); // the piece after the appended separator
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4);
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = fourParts(a);
    const QStringList pb = fourParts(b);
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okB = false;
        const long long na = pa.at(i).toLongLong(&okA);
        const long long nb = pb.at(i).toLongLong(&okB);
        if (!okA || !okB)
            return sign(a.toUtf8().compare(b.toUtf8()));
        if (na != nb)
            return na > nb ? 1 : -1;
    }
    return 0;
}

} // namespace mossgrove
