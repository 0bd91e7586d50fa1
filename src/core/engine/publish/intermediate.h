#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <atomic>

class QRandomGenerator;

namespace mossgrove {

class RunState;
class Tsynthread;

// Keyword test: an empty list passes; otherwise the text must contain one of the
// non-blank lines (ASCII case ignored).
bool HasRequiredKeyword(const QString& list, const QString& text);
// Sensitive-word test: true with word set to the first non-blank line found in the text.
bool FindSensitiveWord(const QString& list, const QString& text, QString& word);

// Every occurrence of find replaced, ASCII letters of single-byte characters compared
// without case and everything else exactly; matches only begin on character boundaries
// of the working code page, so a match can neither start nor end inside a double-byte
// character, and a trail byte that looks like a letter is never folded.
QByteArray ReplaceWholeCharsNoCase(const QByteArray& source, const QByteArray& find,
                                   const QByteArray& replacement);

// The synonym pass over one text, as the worker runs it: pieces of 5000 characters,
// every entry line applied in order. stop is polled between lines.
QByteArray ApplySynonyms(const QByteArray& text, const QByteArray& synword, const QByteArray& wordsplit,
                         QRandomGenerator& rng, const std::atomic<bool>* stop = nullptr);

// Number of paragraph moves for a page of count paragraphs: (count div 10 + 1) × level,
// at most count − 1; 0 when there is nothing to move.
int ShuffleMoveCount(int count, int level);
// The paragraphs of one page: split before every "<p" and "<br" (ASCII case ignored).
QByteArrayList SplitParagraphs(const QByteArray& page);
// The paragraph shuffle of a whole text (pages separated by #-0-#). Texts of 8 bytes or
// less, or level <= 0, are returned unchanged. movesDone (when given) receives the moves
// made over all pages.
QByteArray ShuffleParagraphs(const QByteArray& text, int level, QRandomGenerator& rng,
                             const std::atomic<bool>* stop = nullptr, int* movesDone = nullptr);

// Rewrites a value on the synonym worker while the main thread keeps processing events:
// gives up after timeoutSeconds or on a stop (then the value handed in is kept, or the
// worker's partial result when it noticed the stop in time).
QString RewriteWithSynonyms(Tsynthread& worker, RunState& run, int timeoutSeconds, const QString& text,
                            const QString& synword, const QString& wordsplit, int psortlevel);

} // namespace mossgrove
