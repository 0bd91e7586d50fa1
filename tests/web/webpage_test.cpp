// The console's page in a real browser: harvested text that tries to reorder itself, and
// a title too long for any screen.

#include "consolefixture.h"
#include "headlesschromium.h"

#include <QFile>
#include <QJsonDocument>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// For every text holding "gpj": whether it is laid out left to right as written (an
// override would draw it as "jpg"), read from the glyphs' positions on screen.
const char* kLayout = R"JS((() => {
  const rows = document.querySelectorAll('#worklist tbody tr');
  const line = [...document.querySelectorAll('#pane-0 .line')].find((d) => d.textContent.includes('gpj'));
  if (rows.length < 2 || !line) return null;
  const inOrder = (node) => {
    const text = node.firstChild;
    const i = text.data.indexOf('gpj');
    if (i < 0) return 'missing';
    const range = document.createRange();
    const x = (k) => { range.setStart(text, i + k); range.setEnd(text, i + k + 1); return range.getBoundingClientRect().left; };
    return x(0) < x(1) && x(1) < x(2);
  };
  const cells = [...document.querySelectorAll('#worklist td.title')];
  const bidi = cells.find((c) => c.title.includes('gpj'));
  const long = cells.find((c) => c.title.length > 50000);
  return {
    titleInOrder: inOrder(bidi),
    lineInOrder: inOrder(line),
    controlsLeft: /[\u202A-\u202E\u2066-\u2069]/.test(document.body.textContent + bidi.title + long.title),
    longWidth: long.getBoundingClientRect().width,
    tableWidth: document.querySelector('.tablewrap').clientWidth,
    longTooltip: long.title.length,
    longCut: long.scrollWidth > long.clientWidth,
  };
})())JS";

} // namespace

// Loads the page in headless Chromium with two hostile work-list titles and one log line, then
// measures their layout through kLayout.
TEST_F(WebConsoleTest, PageShowsHostileTitlesAsWrittenAndCutsLongOnesShort)
{
    // Without a Chromium binary the test is skipped, not failed.
    if (HeadlessChromium::executable().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the page's layout "
                        "is untested";
    // U+202E, a right-to-left override, sits before gpj.exe. The page must draw gpj in written
    // order and keep no bidi control characters in its text.
    const QString spoof = QStringLiteral("abc\u202Egpj.exe");
    // 5 Chinese characters plus 99,995 x characters make 100,000, well past the 50,000 that
    // kLayout uses to find this cell.
    const QString longTitle = QStringLiteral("很长的标题") + QString(100000 - 5, u'x');
    for (const QString& title : {spoof, longTitle}) {
        folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), good.toInt()},
                                               {QStringLiteral("title"), title},
                                               {QStringLiteral("link"), QStringLiteral("http://s/a")}});
    }
    controller->state().currentPlanId = good;
    startConsole();
    // The log line wraps the override in an isolate pair, U+2067 and U+2069, which also must not
    // survive.
    LogLine(Pane::Info, QStringLiteral("执行：文章 \u2067\u202Egpj.exe\u2069 已发布"));

    HeadlessChromium browser;
    QString error;
    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    ASSERT_TRUE(browser.open(console->url().toString()));
    // Polls the script for up to 30 s; the script returns null until both rows and the log line
    // exist.
    const QJsonObject seen = browser.waitFor(QString::fromUtf8(kLayout), 30000).toObject();
    ASSERT_FALSE(seen.isEmpty()) << "the page never showed the work list and the log";

    const QString shot = QDir::temp().filePath(QStringLiteral("mossgrove-web-console.png"));
    QFile png(shot);
    // The screenshot and figures are saved for a person to inspect; failing to open the file does
    // not fail the test.
    if (png.open(QIODevice::WriteOnly))
        png.write(browser.screenshotPng());
    std::cout << "[ picture  ] " << shot.toStdString() << "\n"
              << "[ figures  ] " << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString() << "\n";

    EXPECT_EQ(seen.value(QStringLiteral("titleInOrder")), QJsonValue(true));
    EXPECT_EQ(seen.value(QStringLiteral("lineInOrder")), QJsonValue(true));
    EXPECT_EQ(seen.value(QStringLiteral("controlsLeft")), QJsonValue(false));
    // The long cell must not widen the table: its width stays within the wrapper's and its content
    // overflows, that is, it is cut.
    EXPECT_LE(seen.value(QStringLiteral("longWidth")).toDouble(),
              seen.value(QStringLiteral("tableWidth")).toDouble());
    EXPECT_TRUE(seen.value(QStringLiteral("longCut")).toBool());
    // The whole title is the cell's tooltip.
    EXPECT_EQ(seen.value(QStringLiteral("longTooltip")).toInt(), longTitle.size());
}
