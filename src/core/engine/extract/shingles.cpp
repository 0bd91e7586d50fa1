/*
 * Compares an extracted text with a reference by turning each into a bag of word shingles and
 * counting the shingles they share, each clipped to the smaller of its two counts. tokens splits a
 * text into tokens, shingles slides a window of four over them, total sums a bag, and
 * CompareShingles divides the shared count by the size of each bag.
 */
#include "engine/extract/shingles.h"

#include <QHash>
#include <QStringList>

namespace mossgrove {

namespace {

// Each Han character becomes its own token and ends any pending run. Other letters and digits are
// lowercased and gathered into runs, which any other character closes. Example: "Ab1 中文x" gives
// ab1, 中, 文, x.
QStringList tokens(const QString& text)
{
    QStringList out;
    QString run;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::script(c) == QChar::Script_Han) {
            if (!run.isEmpty())
                out.append(std::exchange(run, QString()));
            out.append(QString::fromUcs4(&c, 1));
        } else if (QChar::isLetterOrNumber(c)) {
            run += QString::fromUcs4(&c, 1).toLower();
        } else if (!run.isEmpty()) {
            out.append(std::exchange(run, QString()));
        }
    }
    if (!run.isEmpty())
        out.append(run);
    return out;
}

QHash<QString, int> shingles(const QString& text)
{
    const QStringList t = tokens(text);
    QHash<QString, int> bag;
    if (t.isEmpty())
        return bag;
    // A text of fewer than four tokens yields a single shingle made of all its tokens. Joining
    // with U+001F keeps token boundaries distinct. Example: five tokens give two shingles, tokens
    // 0–3 and 1–4.
    const qsizetype width = std::min<qsizetype>(4, t.size());
    for (qsizetype i = 0; i + width <= t.size(); ++i)
        ++bag[t.mid(i, width).join(QChar(0x1F))];
    return bag;
}

int total(const QHash<QString, int>& bag)
{
    int n = 0;
    for (const int c : bag)
        n += c;
    return n;
}

} // namespace

ShingleScore CompareShingles(const QString& extracted, const QString& reference)
{
    const QHash<QString, int> got = shingles(extracted);
    const QHash<QString, int> want = shingles(reference);
    int common = 0;
    for (auto it = got.cbegin(); it != got.cend(); ++it)
        common += std::min(it.value(), want.value(it.key()));
    ShingleScore s;
    const int gotTotal = total(got);
    const int wantTotal = total(want);
    // An empty extraction of an empty reference is exact; of a real one it counts as wrong
    // both ways, so a page the extractor gave up on lowers the means.
    s.precision = gotTotal ? double(common) / gotTotal : (wantTotal ? 0.0 : 1.0);
    s.recall = wantTotal ? double(common) / wantTotal : (gotTotal ? 0.0 : 1.0);
    return s;
}

} // namespace mossgrove
