// Rule-language throughput: list analysis of a 1 MB list page with 2,000 items, and the
// default tidy rules over a 200 KB article. Each is measured with the pattern cache and
// JIT, and with every pattern compiled afresh without JIT; the ratios of the two are
// printed at the end. ListAnalysis is the whole list analysis as the list stage runs it
// (the engine's own steps: the list area rule, then the list rule, code-page conversions,
// URL building and the entry lists included); ListRule is the list rule alone as one call
// (MatchNamedFields on the wide page); ListMatching is the list rule's pattern work alone:
// compiling and walking the 2,000 matches of the compiled rule over the converted page.
// ArticleText is the article stage's text work on one 40 KB page read from disk (UTF-8,
// or GBK as a Chinese site serves it): the page read and decoded, the title and body items
// found, their addresses completed and their blanks trimmed. TargetForm is the encoding of
// one article's form (title, body and six short fields) for a target in the given code page.

#include "base/clock.h"
#include "base/runstate.h"
#include "engine/collect/enginecollectionsteps.h"
#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/regex.h"
#include "rules/tidy.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace mossgrove;

namespace {

const QString kListRule =
    QStringLiteral("<li class=\"item\"><a href=\"<%fileid%>\" target=\"_blank\" title=\"<%var%>\">"
                   "<%title%></a><span class=\"date\"><%itemdata1%></span></li>");

QString listPage()
{
    QString page = QStringLiteral("<html><head><title>列表</title></head><body><div id=\"nav\">");
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<a href=\"/c/%1/\">栏目%1</a> ").arg(i);
    page += QStringLiteral("</div><ul class=\"list\">\n");
    for (int i = 0; i < 2000; ++i) {
        page +=
            QStringLiteral(
                "<li class=\"item\"><a href=\"/article/2024/%1.html\" target=\"_blank\" "
                "title=\"第%1篇文章的完整标题\">第%1篇文章的标题</a><span class=\"date\">2024-05-07</span>"
                "</li>\n<div class=\"summary\"><p>摘要 summary text of item %1, with <b>some</b> "
                "markup and <i>inline</i> tags that the rule must skip over.</p>")
                .arg(i);
        page += QString(220, u'x') + QStringLiteral("</div>\n");
    }
    page += QStringLiteral("</ul></body></html>");
    return page;
}

QString article()
{
    QString text;
    int i = 0;
    while (text.size() < 200 * 1024) {
        text += QStringLiteral(
                    "<div class=\"para\"><p>第%1段 正文内容 body text <a href=\"/x/%1\" "
                    "onclick=\"go(%1)\">link</a>"
                    " <font color=\"red\">red</font></p></div>\n<table><tr><td>cell %1</td></tr></table>\n")
                    .arg(i);
        if (i % 25 == 0)
            text += QStringLiteral(
                        "<script type=\"text/javascript\">var a%1 = 1;</script><iframe src=\"/ad\"></iframe>"
                        "<form action=\"/s\"><input name=\"q\"><select><option>1</option></select></form>\n")
                        .arg(i);
        ++i;
    }
    return text;
}

QString defaultGroup()
{
    QString body = QStringLiteral("<%~%>");
    for (const QString& find : DefaultTidyFinds())
        body += find + QStringLiteral("<%=%><%~%>");
    return QStringLiteral("<@默认@>") + body + QStringLiteral("<@/默认@>");
}

// The list stage's analysis, run by the engine's own step object through the call the run
// controller makes: the area rule cuts the list out of the page, the list rule finds the
// entries, which become resolved links and titles. Each round gets its own copy of the
// page, as each fetch would.
void ListAnalysis(benchmark::State& state, bool cached)
{
    const QString page = listPage();
    ProgramSettings settings;
    RunState run;
    EngineContext ctx{QSqlDatabase(), settings, run, SystemClock(), QString()};
    EngineCollectionSteps steps(ctx);
    TRDataFile file;
    file.listlink = QStringLiteral("http://www.example.com/list/index.html");
    file.cj.RLlist = QStringLiteral("<ul class=\"list\"><%content%></ul></body>");
    file.cj.RLlisttitle = kListRule;
    file.cj.lentl = 200;
    file.cj.getall = true;
    Regex::SetCachingForBenchmark(cached);
    qsizetype items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString fetched = page;
        fetched.detach();
        state.ResumeTiming();
        ListItems found;
        steps.AnalyseListPage(file, fetched, found, [] { return false; });
        items = found.links.size();
        benchmark::DoNotOptimize(found);
    }
    Regex::SetCachingForBenchmark(true);
    if (items != 2000)
        state.SkipWithError("the list stage did not accept 2000 items");
    state.counters["items"] = static_cast<double>(items);
    state.counters["page_KiB"] = static_cast<double>(page.size()) / 1024;
}

void ListRule(benchmark::State& state, bool cached)
{
    const QString page = listPage();
    Regex::SetCachingForBenchmark(cached);
    qsizetype items = 0;
    for (auto _ : state) {
        const Tregpara result = MatchNamedFields(kListRule, page, true);
        items = result.size();
        benchmark::DoNotOptimize(result);
    }
    Regex::SetCachingForBenchmark(true);
    if (items != 2000)
        state.SkipWithError("the rule did not find 2000 items");
    state.counters["items"] = static_cast<double>(items);
    state.counters["page_KiB"] = static_cast<double>(page.size()) / 1024;
}

void ListMatching(benchmark::State& state, bool cached)
{
    const QByteArray page = ToNarrow(listPage());
    QString pattern = ExpandVarTag(EscapeRulePattern(kListRule));
    pattern.replace(QStringLiteral("<%fileid%>"), QStringLiteral("(?<fileid>[\\s\\S]*?)"));
    pattern.replace(QStringLiteral("<%title%>"), QStringLiteral("(?<title>[\\s\\S]*?)"));
    pattern.replace(QStringLiteral("<%itemdata1%>"), QStringLiteral("(?<itemdata1>[\\s\\S]*?)"));
    const QByteArray narrowPattern = ToNarrow(pattern);
    Regex::SetCachingForBenchmark(cached);
    int items = 0;
    for (auto _ : state) {
        items = 0;
        ForEachMatch(narrowPattern, page, true, [&items](const RegexMatch&) {
            ++items;
            return true;
        });
        benchmark::DoNotOptimize(items);
    }
    Regex::SetCachingForBenchmark(true);
    if (items != 2000)
        state.SkipWithError("the pattern did not find 2000 items");
}

void TidyGroup(benchmark::State& state, bool cached)
{
    const QString text = article();
    const QString groups = defaultGroup();
    Regex::SetCachingForBenchmark(cached);
    qsizetype length = 0;
    for (auto _ : state) {
        const QString out = ApplyTidyGroup(groups, text, QStringLiteral("默认"), nullptr, SystemClock());
        length = out.size();
        benchmark::DoNotOptimize(out);
    }
    Regex::SetCachingForBenchmark(true);
    if (length == 0 || length >= text.size())
        state.SkipWithError("the tidy group did not tidy");
    state.counters["article_KiB"] = static_cast<double>(text.size()) / 1024;
}

QString articlePage(const QString& charset)
{
    QString page = QStringLiteral("<html><head><meta charset=\"%1\"><title>苔藓养护</title></head><body>\n"
                                  "<div class=\"nav\"><a href=\"/\">首页</a> &gt; 园艺</div>\n"
                                  "<h1>苔藓养护的十个要点（第三版）</h1>\n<div id=\"content\">\n")
                       .arg(charset);
    for (int p = 0; page.size() < 14 * 1024; ++p) {
        page +=
            QStringLiteral("<p>苔藓喜欢阴湿的环境，浇水要少量多次，盆土保持湿润而不积水。第%1段说明了养护的"
                           "要点&amp;常见的问题，&ldquo;小心&rdquo;过度施肥。</p>\n")
                .arg(p);
        if (p % 8 == 0)
            page += QStringLiteral("<p><img src=\"../img/%1.jpg\" alt=\"图%1\"></p>\n").arg(p);
    }
    return page + QStringLiteral("</div>\n<div class=\"foot\">版权所有 © 园艺杂志</div></body></html>\n");
}

TRParaItem articleItem(const QString& name, const QString& rule)
{
    TRParaItem item;
    item.name = name;
    item.rule = rule;
    item.trim = true;
    item.used = true;
    item.pageIndex = 1;
    return item;
}

// The page lies on disk (a local source), so the fetch is a file read and the benchmark
// measures the stage's own work: decoding, the rule matching and the item steps.
void ArticleText(benchmark::State& state, const char* charset)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("article.htm"));
    {
        QFile f(path);
        QStringEncoder encoder(charset);
        if (!f.open(QIODevice::WriteOnly) || f.write(encoder.encode(articlePage(QLatin1String(charset)))) < 0)
            return state.SkipWithError("cannot write the page");
    }
    ProgramSettings settings;
    RunState run;
    run.BeginRun();
    EngineContext ctx{QSqlDatabase(), settings, run, SystemClock(), QString()};
    EngineCollectionSteps steps(ctx);
    TRDataFile base;
    base.link = path;
    base.cj.Urllist = path;
    base.cj.pagesname = QStringLiteral("文章页");
    base.cj.urlattr = QStringLiteral("src");
    base.items = {articleItem(items::kTitle, QStringLiteral("<h1><%content%></h1>")),
                  articleItem(items::kContent, QStringLiteral("<div id=\"content\"><%content%></div>"))};
    qsizetype body = 0;
    for (auto _ : state) {
        TRDataFile file = base;
        if (!steps.CollectArticlePages(file) || steps.ResolveTitleItem(file) != 0 ||
            steps.AnalyseDataItems(file) != 0)
            return state.SkipWithError("the article stage failed");
        body = file.items.at(1).value.size();
        benchmark::DoNotOptimize(file);
    }
    if (body < 10 * 1024)
        state.SkipWithError("the body item is missing");
}

void TargetForm(benchmark::State& state, int codePage)
{
    const QString page = articlePage(QStringLiteral("utf-8"));
    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("title"), QStringLiteral("苔藓养护的十个要点（第三版）")},
        {QStringLiteral("content"), page.mid(page.indexOf(QStringLiteral("<p>")))},
        {QStringLiteral("author"), QStringLiteral("园艺编辑部")},
        {QStringLiteral("source"), QStringLiteral("园艺杂志")},
        {QStringLiteral("typeid"), QStringLiteral("12")},
        {QStringLiteral("keywords"), QStringLiteral("苔藓,养护,盆景")},
        {QStringLiteral("description"), QStringLiteral("苔藓喜欢阴湿的环境，浇水要少量多次。")},
        {QStringLiteral("tags"), QStringLiteral("微景观 𠀋 ☃")},
    };
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& [name, value] : fields)
            bytes += publish::EncodePair(codePage, name, value, false).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["form_KiB"] = static_cast<double>(bytes) / 1024;
}

// Collects the median CPU time per iteration of each benchmark for the ratios (CPU time,
// because other processes on a shared machine stretch real time unevenly).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.aggregate_name == "median")
                m_times[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    double time(const std::string& name) const
    {
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

// Medians of a few repetitions: the machine may be busy with other work.
#define RULES_BENCHMARK(fn, name, cached)                                                                    \
    BENCHMARK_CAPTURE(fn, name, cached)                                                                      \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)
RULES_BENCHMARK(ListAnalysis, cached_jit, true);
RULES_BENCHMARK(ListAnalysis, compile_each_call, false);
RULES_BENCHMARK(ListRule, cached_jit, true);
RULES_BENCHMARK(ListRule, compile_each_call, false);
RULES_BENCHMARK(ListMatching, cached_jit, true);
RULES_BENCHMARK(ListMatching, compile_each_call, false);
RULES_BENCHMARK(TidyGroup, cached_jit, true);
RULES_BENCHMARK(TidyGroup, compile_each_call, false);
RULES_BENCHMARK(ArticleText, utf8, "UTF-8");
RULES_BENCHMARK(ArticleText, gbk, "GBK");
RULES_BENCHMARK(TargetForm, gbk, 0);
RULES_BENCHMARK(TargetForm, big5, 2);
RULES_BENCHMARK(TargetForm, utf8, 1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"ListAnalysis", "ListRule", "ListMatching", "TidyGroup"}) {
        const double fast = reporter.time(std::string(name) + "/cached_jit");
        const double slow = reporter.time(std::string(name) + "/compile_each_call");
        if (fast > 0 && slow > 0)
            std::printf("%s: compile each call without JIT / cache with JIT = %.1fx\n", name, slow / fast);
    }
    benchmark::Shutdown();
    return 0;
}
