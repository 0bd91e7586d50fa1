// Rule-free article extraction over the corpus in tests/fixtures/extract (or a folder of the
// same layout given as the argument): time per page, peak memory over repeated passes, and
// body quality as precision and recall of 4-token shingles against each page's reader text.
#include "engine/extract/extract.h"

#include "engine/extract/shingles.h"
#include "net/charset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace mossgrove;

namespace {

// A file that cannot be opened reads as an empty array, so a missing manifest leads to no pages
// and exit code 1, and a missing page reads as empty text.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ru_maxrss is the peak resident size so far, counted in kilobytes on Linux; it never falls, so
// later readings can only stay level or rise.
long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Page
{
    QString name;
    QString text;      // decoded as a fetched page without a charset in its answer
    QString reference; // empty for pages that must yield nothing
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(MOSSGROVE_EXTRACT_CORPUS);
    std::vector<Page> pages;
    for (const QString& line :
         QString::fromUtf8(readFile(dir + QStringLiteral("/manifest.tsv"))).split(u'\n')) {
        // A trailing newline in the manifest leaves an empty last piece, which this skips along
        // with the '#' comment lines.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString file = line.section(u'\t', 0, 0);
        // chopped(5) drops the last five characters, so "a.html" gives "a.txt"; without that file
        // the reference stays empty and the page counts as one that must yield nothing.
        const QString txt = dir + u'/' + file.chopped(5) + QStringLiteral(".txt");
        pages.push_back({file, DecodePageText(readFile(dir + u'/' + file), 0),
                         QFile::exists(txt) ? QString::fromUtf8(readFile(txt)) : QString()});
    }
    if (pages.empty()) {
        std::fprintf(stderr, "no pages in %s/manifest.tsv\n", qPrintable(dir));
        return 1;
    }

    constexpr int kRepeats = 20;
    double sumP = 0, sumR = 0, totalMs = 0;
    int articles = 0, atLeast90 = 0;
    std::printf("%-44s %8s %7s %7s %7s\n", "page", "ms", "P", "R", "F1");
    for (const Page& p : pages) {
        std::vector<double> ms;
        ExtractedArticle a;
        for (int i = 0; i < kRepeats; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            a = ExtractArticle(p.text);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        // With 20 sorted timings this takes index 10, the upper of the two middle values.
        const double median = ms[ms.size() / 2];
        totalMs += median;
        // Pages without a reference add to the timing total but not to the quality sums or the
        // article count.
        if (p.reference.isEmpty()) {
            std::printf("%-44s %8.3f %s\n", qPrintable(p.name), median,
                        a.found() ? "FOUND AN ARTICLE (should be none)" : qPrintable(a.failure));
            continue;
        }
        const ShingleScore s = CompareShingles(a.text, p.reference);
        // F1 is the harmonic mean, e.g. P 0.8 and R 1.0 give 1.6 / 1.8 = 0.889; when both are zero
        // it is taken as 0 rather than dividing by zero.
        const double f1 =
            s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0;
        sumP += s.precision;
        sumR += s.recall;
        ++articles;
        // The comparison is a bool and adds 1 when true.
        atLeast90 += f1 >= 0.9;
        std::printf("%-44s %8.3f %7.3f %7.3f %7.3f\n", qPrintable(p.name), median, s.precision, s.recall, f1);
    }
    // The summary's F1 is computed from the mean precision and mean recall, which need not equal
    // the mean of the per-page F1 values.
    const double p = sumP / articles, r = sumR / articles;
    std::printf(
        "\narticles %d: mean precision %.3f, mean recall %.3f, F1 of the means %.3f; %d of %d at F1 >= 0.9\n",
        articles, p, r, 2 * p * r / (p + r), atLeast90, articles);
    std::printf("median extraction time per page: mean %.3f ms over %zu pages\n", totalMs / pages.size(),
                pages.size());

    // Real portal pages weigh 100 KB and more, most of it menus and scripts: the same
    // pages once more with 600 menu links and 60 KB of script added before </body>.
    QString filler = QStringLiteral("<ul class=\"x\">");
    for (int i = 0; i < 600; ++i)
        filler +=
            QStringLiteral("<li><a href=\"/n/%1.html\">导航链接第%1条 某地某事有新进展</a></li>").arg(i);
    filler += QStringLiteral("</ul><script>") +
              QStringLiteral("var a=1;function f(x){return x*2;}\n").repeated(1500) +
              QStringLiteral("</script>");
    double heavyMs = 0, heavyP = 0, heavyR = 0;
    qsizetype heavyBytes = 0;
    for (const Page& pg : pages) {
        QString heavy = pg.text;
        // The filler goes before the last </body>, found without regard to case; a page without
        // one gets it appended at the end.
        const qsizetype end = heavy.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
        heavy.insert(end < 0 ? heavy.size() : end, filler);
        // Sizes are measured as UTF-8, where each Chinese character of the menu links takes three
        // bytes.
        heavyBytes += heavy.toUtf8().size();
        std::vector<double> ms;
        ExtractedArticle a;
        for (int i = 0; i < kRepeats; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            a = ExtractArticle(heavy);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        heavyMs += ms[ms.size() / 2];
        // Only pages with a reference are scored, so the sums are divided by the same article
        // count as in the first pass.
        if (!pg.reference.isEmpty()) {
            const ShingleScore s = CompareShingles(a.text, pg.reference);
            heavyP += s.precision;
            heavyR += s.recall;
        }
    }
    const double hp = heavyP / articles, hr = heavyR / articles;
    std::printf(
        "pages with menus and scripts added (mean %lld KB): mean %.3f ms per page, F1 of the means %.3f\n",
        static_cast<long long>(heavyBytes / qsizetype(pages.size()) / 1024), heavyMs / pages.size(),
        2 * hp * hr / (hp + hr));

    // Memory stays flat when extraction keeps nothing from page to page.
    std::printf("peak resident memory (KiB) after passes over the corpus:");
    // Peak memory is printed after passes 1, 50, 100, 150 and 200; a reading that keeps climbing
    // means extraction keeps something between calls.
    for (int pass = 1; pass <= 200; ++pass) {
        for (const Page& pg : pages)
            (void)ExtractArticle(pg.text);
        if (pass == 1 || pass % 50 == 0)
            std::printf(" %d:%ld", pass, peakKiB());
    }
    std::printf("\n");
    return 0;
}
