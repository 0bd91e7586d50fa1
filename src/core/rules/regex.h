#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

struct pcre2_real_code_8;

namespace mossgrove {

// A compiled pattern with the rule language's engine settings: 8-bit, caseless
// (ASCII letters only), any newline, matched with not-empty. Patterns are compiled
// once and shared through a bounded cache, and JIT-compiled where the JIT accepts them.
class Regex
{
public:
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Null with *error set when the pattern does not compile.
    static std::shared_ptr<const Regex> Get(const QByteArray& pattern, QString* error = nullptr);

    int captureCount() const { return m_captureCount; }
    // Group number of a named group, or -1.
    int groupNumber(const char* name) const;
    bool hasJit() const { return m_jit; }
    pcre2_real_code_8* code() const { return m_code; }

    // The benchmark compares against compiling every pattern afresh without JIT.
    static void SetCachingForBenchmark(bool enabled);

private:
    Regex(pcre2_real_code_8* code, bool jit);
    static std::shared_ptr<const Regex> Compile(const QByteArray& pattern, bool jit, QString* error);

    pcre2_real_code_8* m_code;
    int m_captureCount = 0;
    bool m_jit = false;
};

// One match as the matching loop hands it out. groups() follows the engine's count:
// one less than the highest group that took part, so an alternation can yield fewer
// groups than the pattern defines.
class RegexMatch
{
public:
    RegexMatch(const QByteArray& subject, const size_t* ovector, int count)
        : m_subject(subject), m_ovector(ovector), m_count(count)
    {
    }
    int groups() const { return m_count - 1; }
    QByteArray group(int i) const;
    qsizetype start(int i = 0) const;
    qsizetype end(int i = 0) const;

private:
    const QByteArray& m_subject;
    const size_t* m_ovector;
    int m_count;
};

// Walks the first match, or all matches left to right without overlap, of a pattern in
// a subject. The callback returns false to stop early. Returns false with *error set
// when the pattern does not compile or the engine gives up (match or memory limit), so
// a pathological rule on a long page ends with an error instead of hanging.
bool ForEachMatch(const QByteArray& pattern, const QByteArray& subject, bool all,
                  const std::function<bool(const RegexMatch&)>& onMatch, QString* error = nullptr);
// The same with a pattern already compiled.
bool ForEachMatch(const Regex& re, const QByteArray& subject, bool all,
                  const std::function<bool(const RegexMatch&)>& onMatch, QString* error = nullptr);

} // namespace mossgrove
