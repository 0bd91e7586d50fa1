#pragma once

#include <QString>

namespace mossgrove {

// How much of a reference text an extracted text holds, the way article-extraction
// benchmarks count it: both texts become tokens (one per Han character, one per run of
// other letters and digits, punctuation and blanks dropped), tokens become overlapping
// shingles of four, and the bags of shingles are compared.
struct ShingleScore
{
    double precision = 0; // share of the extracted shingles that the reference has
    double recall = 0;    // share of the reference shingles that were extracted
};

ShingleScore CompareShingles(const QString& extracted, const QString& reference);

} // namespace mossgrove
