/*
 * Prepares article text before publishing: keyword and sensitive-word tests over line lists, a
 * synonym rewrite and a paragraph shuffle that work on bytes of the working code page, and a
 * hand-over of both rewrites to a worker thread. RewriteWithSynonyms fills a fresh TRsynword
 * record, starts the worker, and polls the record's done flag while pumping messages. On a stop or
 * time-out it sets the record's stop flag. Both rewrite functions accept an optional stop flag
 * that they poll. Replacement matches begin only on character boundaries found by charLength, so
 * double-byte characters are never split.
 */
#include "engine/publish/intermediate.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "base/runstate.h"
#include "engine/publish/synworker.h"
#include "rules/bytetext.h"
#include "rules/codepage.h"
#include "rules/textsearch.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <exception>
#include <vector>

namespace mossgrove {

namespace {

// Marks the boundary between pages. SplitParagraphs also inserts it before paragraph tags and then
// splits on it.
const QByteArray kPageSeparator = QByteArrayLiteral("#-0-#");

// The text's lines for the word tests: CR, LF or CR LF end a line.
template <typename Hit> bool findLine(const QString& list, const QString& text, Hit onHit)
{
    for (const QString& line : SplitLines(list)) {
        // Blank lines are skipped, so a non-empty list made only of blank lines never finds
        // anything.
        if (line.trimmed().isEmpty())
            continue;
        // A positive result from FindText counts as a hit. The first hit ends the search, and
        // onHit receives the line untrimmed.
        if (FindText(line, text, false) > 0) {
            onHit(line);
            return true;
        }
    }
    return false;
}

// Length of the working-code-page character that starts at i: one byte below 0x80,
// four for a GB18030 four-byte sequence, two for any other lead byte.
inline qsizetype charLength(const unsigned char* s, qsizetype size, qsizetype i)
{
    if (s[i] < 0x80)
        return 1;
    // Only the lead byte and the next one are looked at. A lead byte at the very end of the data
    // still reports 2.
    if (i + 1 < size && s[i + 1] >= 0x30 && s[i + 1] <= 0x39)
        return 4;
    return 2;
}

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

QByteArrayList lineList(QByteArray text)
{
    // CR LF is replaced first so that it becomes one line break, not two.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text.split('\n');
}

QByteArray trimRight(const QByteArray& line)
{
    qsizetype n = line.size();
    // Only bytes up to 0x20 are trimmed, so a high byte of a double-byte character at the end
    // stays.
    while (n > 0 && static_cast<unsigned char>(line.at(n - 1)) <= 0x20)
        --n;
    return line.left(n);
}

bool stopped(const std::atomic<bool>* stop)
{
    // A null pointer means no stop can be asked for.
    return stop && stop->load();
}

} // namespace

bool HasRequiredKeyword(const QString& list, const QString& text)
{
    if (list.isEmpty())
        return true;
    // A non-empty list made only of blank lines fails this test.
    return findLine(list, text, [](const QString&) {});
}

bool FindSensitiveWord(const QString& list, const QString& text, QString& word)
{
    // word is cleared first, so it is empty whenever false is returned.
    word.clear();
    if (list.isEmpty())
        return false;
    return findLine(list, text, [&](const QString& line) { word = line; });
}

QByteArray ReplaceWholeCharsNoCase(const QByteArray& source, const QByteArray& find,
                                   const QByteArray& replacement)
{
    if (source.isEmpty() || find.isEmpty())
        return source;
    const auto* s = reinterpret_cast<const unsigned char*>(source.constData());
    const auto* f = reinterpret_cast<const unsigned char*>(find.constData());
    const qsizetype size = source.size();
    const qsizetype n = find.size();
    std::vector<qsizetype> hits;
    qsizetype i = 0;
    // Matches do not overlap: after a hit, i skips the whole find text, otherwise one whole source
    // character. Example: find "ab" in "xABab" gives hits at 1 and 3.
    while (i + n <= size) {
        // Compare character by character so that only single-byte letters fold.
        qsizetype k = 0;
        bool equal = true;
        while (k < n) {
            // Character lengths come from find. A multi-byte character must meet a source
            // character of the same length with identical bytes.
            const qsizetype len = charLength(f, n, k);
            if (len == 1) {
                if (lowerAscii(s[i + k]) != lowerAscii(f[k]) || s[i + k] >= 0x80) {
                    equal = false;
                    break;
                }
            } else {
                if (k + len > n || charLength(s, size, i + k) != len) {
                    equal = false;
                    break;
                }
                for (qsizetype b = 0; b < len; ++b) {
                    if (s[i + k + b] != f[k + b]) {
                        equal = false;
                        break;
                    }
                }
                if (!equal)
                    break;
            }
            k += len;
        }
        if (equal) {
            hits.push_back(i);
            i += n;
        } else {
            i += charLength(s, size, i);
        }
    }
    if (hits.empty())
        return source;
    QByteArray out;
    // The reserve is the exact output size, which shrinks when the replacement is shorter than
    // find.
    out.reserve(size + static_cast<qsizetype>(hits.size()) * (replacement.size() - n));
    qsizetype copied = 0;
    for (qsizetype at : hits) {
        out.append(source.constData() + copied, at - copied);
        out.append(replacement);
        copied = at + n;
    }
    out.append(source.constData() + copied, size - copied);
    return out;
}

QByteArray ApplySynonyms(const QByteArray& text, const QByteArray& synword, const QByteArray& wordsplit,
                         QRandomGenerator& rng, const std::atomic<bool>* stop)
{
    if (text.isEmpty() || synword.isEmpty())
        return text;
    try {
        QByteArray list = synword;
        // Tabs, vertical tabs and form feeds are removed from the list before it is split into
        // lines.
        for (const char c : {'\t', '\v', '\f'})
            list = ReplaceAllCase(list, QByteArray(1, c), QByteArray());
        const QByteArrayList lines = lineList(list);

        QStringList pieces;
        // The text is cut in wide form and each piece converted back, so pieces break on whole
        // characters. Each piece is rewritten on its own.
        SplitIntoChunks(ToWide(text), 5000, pieces);
        QByteArray result;
        result.reserve(text.size());
        for (const QString& wide : pieces) {
            QByteArray piece = ToNarrow(wide);
            for (const QByteArray& raw : lines) {
                // After a stop, the current piece keeps the replacements made so far and later
                // pieces are appended unchanged, so the result still holds the whole text.
                if (stopped(stop))
                    break;
                const QByteArray line = trimRight(raw);
                if (line.isEmpty() || PosNoCase(wordsplit, line, 1) < 2)
                    continue;
                const QByteArrayList words = SplitBySeparator(line, wordsplit);
                if (words.isEmpty())
                    continue;
                QByteArray with;
                // Example: the line "good,fine,nice" with separator "," replaces "good" with
                // "fine" or "nice", drawn once per line and piece, so every occurrence in a piece
                // gets the same word. With a single word, with stays empty and the word is
                // removed.
                if (words.size() == 2)
                    with = words.at(1);
                else if (words.size() > 2)
                    with = words.at(rng.bounded(1, static_cast<int>(words.size())));
                piece = ReplaceWholeCharsNoCase(piece, words.at(0), with);
            }
            result.append(piece);
        }
        return result;
    } catch (const std::exception&) {
        // Any exception leaves the text unchanged.
        return text;
    }
}

int ShuffleMoveCount(int count, int level)
{
    if (count < 2 || level <= 0)
        return 0;
    // Example: count 25 and level 2 give (2 + 1) × 2 = 6 moves. Count 3 and level 5 give 5, capped
    // to 2.
    const qint64 moves = qint64(count / 10 + 1) * level;
    return static_cast<int>(std::min<qint64>(moves, count - 1));
}

QByteArrayList SplitParagraphs(const QByteArray& page)
{
    // A marker goes before every tag starting with "<p" or "<br", so each paragraph starts its own
    // part; any text before the first tag forms the first part.
    QByteArray marked = ReplaceAllNoCase(page, QByteArrayLiteral("<p"), kPageSeparator + "<p");
    marked = ReplaceAllNoCase(marked, QByteArrayLiteral("<br"), kPageSeparator + "<br");
    return SplitBySeparator(marked, kPageSeparator);
}

QByteArray ShuffleParagraphs(const QByteArray& text, int level, QRandomGenerator& rng,
                             const std::atomic<bool>* stop, int* movesDone)
{
    if (movesDone)
        *movesDone = 0;
    if (level <= 0 || text.size() <= 8)
        return text;
    try {
        QByteArrayList pages = SplitBySeparator(text, kPageSeparator);
        if (pages.isEmpty())
            return text;
        for (QByteArray& page : pages) {
            QByteArrayList paragraphs = SplitParagraphs(page);
            const int count = static_cast<int>(paragraphs.size());
            const int moves = ShuffleMoveCount(count, level);
            for (int m = 0; m < moves && !stopped(stop); ++m) {
                // Each move takes a random paragraph out and inserts it at a random position, so
                // the paragraph count is the same after every move.
                const QByteArray moved = paragraphs.takeAt(rng.bounded(count));
                paragraphs.insert(rng.bounded(count - 1), moved);
                if (movesDone)
                    ++*movesDone;
            }
            // Pages with fewer than two parts are kept as they are. The others are joined with no
            // separator, since the markers were only inserted.
            if (count >= 2)
                page = paragraphs.join();
        }
        return pages.join(kPageSeparator);
    } catch (const std::exception&) {
        return text;
    }
}

QString RewriteWithSynonyms(Tsynthread& worker, RunState& run, int timeoutSeconds, const QString& text,
                            const QString& synword, const QString& wordsplit, int psortlevel)
{
    // Nothing to do when the text is blank or neither rewrite is asked for.
    if (text.trimmed().isEmpty() || (synword.isEmpty() && psortlevel <= 0))
        return text;
    const int timeout = timeoutSeconds > 0 ? timeoutSeconds : 60;
    // Paired with EndRequestWait on the single return path below.
    run.BeginRequestWait();
    // A fresh record for each call, so a worker that is given up writes only into its own.
    auto job = std::make_shared<TRsynword>();
    job->text = ToNarrow(text);
    job->synword = ToNarrow(synword);
    job->wordsplit = ToNarrow(wordsplit);
    job->psortlevel = psortlevel;
    worker.StartJob(job);

    // The watchdog counter only moves while the one-second timer runs; the elapsed time
    // bounds the wait when it does not.
    QElapsedTimer elapsed;
    elapsed.start();
    // Gives up on a stop, on the watchdog counter passing the limit, or on the elapsed time
    // passing the limit in milliseconds.
    const auto gaveUp = [&] {
        return run.stop || run.watchdogCounter > timeout || elapsed.elapsed() > qint64(timeout) * 1000;
    };
    while (!job->done.load() && !gaveUp())
        WaitWithMessages(1); // a short poll: the rewrite itself usually takes a millisecond or two
    if (!job->done.load()) {
        job->stop = true;
        // The worker polls stop between entries and moves, so it answers quickly; a
        // worker that still has not finished is abandoned with its own record.
        QElapsedTimer grace;
        grace.start();
        while (!job->done.load() && grace.elapsed() < 2000)
            WaitWithMessages(5);
        if (run.stop)
            LogLine(Pane::Info, QStringLiteral("状态：运行中止"), LogColour::Red);
        else
            LogLine(Pane::Info, QStringLiteral("状态：伪原创超时"), LogColour::Blue);
    }
    // Once done is set, the worker's text is used even when it stopped early, so a partial rewrite
    // can be returned; otherwise the value handed in is kept.
    const QString result = job->done.load() ? ToWide(job->text) : text;
    run.EndRequestWait();
    return result;
}

} // namespace mossgrove
