// Compiles byte patterns with PCRE2 into shared Regex objects and runs them over byte subjects,
// handing each match to a callback. Regex::Get first looks in a process-wide least-recently-used
// cache guarded by a mutex; on a miss it compiles caselessly with the per-thread compile context,
// tries the JIT, and stores the result. ForEachMatch walks the subject left to right with the
// per-thread match context, whose limits bound each attempt. It falls back to the interpreter when
// the JIT stack runs out.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "rules/regex.h"

#include <QHash>
#include <QMutex>
#include <list>
#include <pcre2.h>

namespace mossgrove {

namespace {

// Enough for a lazy capture running over a several-megabyte page, small enough that a
// catastrophic pattern gives up within a fraction of a second.
constexpr uint32_t kMatchLimit = 20'000'000;
// The heap limit is given in KiB, so each pcre2_match call may use up to 256 MiB for backtracking.
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr size_t kCacheCapacity = 512;

struct ContextDeleter
{
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

using CompileContext = std::unique_ptr<pcre2_compile_context, ContextDeleter>;
using MatchContext = std::unique_ptr<pcre2_match_context, ContextDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, ContextDeleter>;
using JitStack = std::unique_ptr<pcre2_jit_stack, ContextDeleter>;

pcre2_compile_context* compileContext()
{
    thread_local CompileContext ctx = [] {
        CompileContext c(pcre2_compile_context_create(nullptr));
        pcre2_set_newline(c.get(), PCRE2_NEWLINE_ANY);
        return c;
    }();
    return ctx.get();
}

pcre2_match_context* matchContext()
{
    // The stack starts at 32 KiB and may grow to 8 MiB. It is per thread because a JIT stack must
    // not serve two matches at once. It is declared before the context, so it is built first and
    // outlives the context that points to it.
    thread_local JitStack stack(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr));
    thread_local MatchContext ctx = [] {
        MatchContext c(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(c.get(), kMatchLimit);
        pcre2_set_heap_limit(c.get(), kHeapLimitKiB);
        pcre2_jit_stack_assign(c.get(), nullptr, stack.get());
        return c;
    }();
    return ctx.get();
}

QString errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return QStringLiteral("PCRE2 error %1").arg(code);
    return QString::fromLatin1(reinterpret_cast<const char*>(buffer));
}

// m_order keeps entries newest first and m_index points into it. This works because std::list
// iterators stay valid across splice and across removal of other entries.
class PatternCache
{
public:
    std::shared_ptr<const Regex> find(const QByteArray& pattern)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_index.find(pattern);
        if (it == m_index.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it.value());
        return it.value()->second;
    }
    void insert(const QByteArray& pattern, std::shared_ptr<const Regex> re)
    {
        QMutexLocker lock(&m_mutex);
        // Two threads can miss and compile the same pattern together; the first insertion is kept
        // and the other caller goes on with its own copy.
        if (m_index.contains(pattern))
            return;
        m_order.emplace_front(pattern, std::move(re));
        m_index.insert(pattern, m_order.begin());
        // The 513th distinct pattern evicts the entry at the back; anyone still holding that Regex
        // keeps it alive through its shared_ptr.
        if (m_order.size() > kCacheCapacity) {
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
    }

private:
    using Entry = std::pair<QByteArray, std::shared_ptr<const Regex>>;
    QMutex m_mutex;
    std::list<Entry> m_order;
    QHash<QByteArray, std::list<Entry>::iterator> m_index;
};

PatternCache& cache()
{
    static PatternCache instance;
    return instance;
}

bool g_caching = true;

} // namespace

Regex::Regex(pcre2_code* code, bool jit) : m_code(code), m_jit(jit)
{
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    m_captureCount = static_cast<int>(count);
}

Regex::~Regex()
{
    pcre2_code_free(m_code);
}

int Regex::groupNumber(const char* name) const
{
    // A negative result, for an unknown name or a name shared by several groups, becomes -1.
    const int n = pcre2_substring_number_from_name(m_code, reinterpret_cast<PCRE2_SPTR>(name));
    return n > 0 ? n : -1;
}

void Regex::SetCachingForBenchmark(bool enabled)
{
    g_caching = enabled;
}

std::shared_ptr<const Regex> Regex::Compile(const QByteArray& pattern, bool jit, QString* error)
{
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), pattern.size(),
                                   PCRE2_CASELESS, &code, &offset, compileContext());
    if (!re) {
        if (error)
            *error = QStringLiteral("%1 (offset %2)").arg(errorText(code)).arg(offset);
        return nullptr;
    }
    // A pattern the JIT rejects still matches through the interpreter; hasJit() then reports
    // false.
    const bool jitted = jit && pcre2_jit_compile(re, PCRE2_JIT_COMPLETE) == 0;
    return std::shared_ptr<const Regex>(new Regex(re, jitted));
}

std::shared_ptr<const Regex> Regex::Get(const QByteArray& pattern, QString* error)
{
    if (!g_caching)
        return Compile(pattern, false, error);
    if (auto hit = cache().find(pattern))
        return hit;
    // Failed compiles are not cached, so a bad pattern is compiled and reported again on each
    // call.
    auto re = Compile(pattern, true, error);
    if (re)
        cache().insert(pattern, re);
    return re;
}

QByteArray RegexMatch::group(int i) const
{
    if (i < 0 || i >= m_count || m_ovector[2 * i] == PCRE2_UNSET)
        return {};
    return m_subject.mid(static_cast<qsizetype>(m_ovector[2 * i]),
                         static_cast<qsizetype>(m_ovector[2 * i + 1] - m_ovector[2 * i]));
}

qsizetype RegexMatch::start(int i) const
{
    return (i < m_count && m_ovector[2 * i] != PCRE2_UNSET) ? static_cast<qsizetype>(m_ovector[2 * i]) : -1;
}

qsizetype RegexMatch::end(int i) const
{
    return (i < m_count && m_ovector[2 * i] != PCRE2_UNSET) ? static_cast<qsizetype>(m_ovector[2 * i + 1])
                                                            : -1;
}

bool ForEachMatch(const QByteArray& pattern, const QByteArray& subject, bool all,
                  const std::function<bool(const RegexMatch&)>& onMatch, QString* error)
{
    const auto re = Regex::Get(pattern, error);
    if (!re)
        return false;
    return ForEachMatch(*re, subject, all, onMatch, error);
}

bool ForEachMatch(const Regex& regex, const QByteArray& subject, bool all,
                  const std::function<bool(const RegexMatch&)>& onMatch, QString* error)
{
    const Regex* re = &regex;
    // This holds one offset pair for the whole match plus one per group, and it is made per call,
    // so concurrent walks share nothing.
    MatchData data(pcre2_match_data_create_from_pattern(re->code(), nullptr));
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.constData());
    const auto length = static_cast<PCRE2_SIZE>(subject.size());
    PCRE2_SIZE from = 0;
    uint32_t noJit = 0;
    while (from <= length) {
        int rc =
            pcre2_match(re->code(), bytes, length, from, PCRE2_NOTEMPTY | noJit, data.get(), matchContext());
        // Once switched, the rest of the subject is matched by the interpreter, and the retry from
        // the same offset cannot repeat this branch.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !noJit) {
            // The interpreter keeps its backtracking on the heap and copes where the JIT stack did not.
            noJit = PCRE2_NO_JIT;
            continue;
        }
        if (rc == PCRE2_ERROR_NOMATCH)
            return true;
        // The match and heap limits from matchContext surface here and end the walk with false.
        if (rc < 0) {
            if (error)
                *error = errorText(rc);
            return false;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        if (rc == 0) // ovector too small cannot happen with match data sized from the pattern
            rc = static_cast<int>(pcre2_get_ovector_count(data.get()));
        // The match points into data's ovector, which the next pcre2_match overwrites, so a
        // callback must copy what it needs.
        RegexMatch match(subject, ov, rc);
        // Stopping early counts as success. Otherwise a match over bytes 3 to 7 resumes the search
        // at offset 7.
        if (!onMatch(match) || !all)
            return true;
        // \K can report a match that ends before it started; never search the same place twice.
        from = ov[1] > from ? ov[1] : from + 1;
    }
    return true;
}

} // namespace mossgrove
