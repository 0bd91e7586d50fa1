/*
 * Runs one of the collection rule editor's step tests on a stored rule from the command line.
 * RuleWorkbenchOptions declares --test-rule, --step and --input. RunRuleWorkbench checks the step
 * and the positional name, loads the rule, and reads input through readInput for the item and tidy
 * steps. It then runs the test with a fresh run state and a WorkbenchSink that prints each report
 * line to stdout, and turns the test's result into the exit code.
 */
#include "ruleworkbench.h"

#include "base/clock.h"
#include "console.h"
#include "engine/collect/ruletest.h"
#include "engine/enginecontext.h"
#include "net/charset.h"
#include "run/session.h"
#include "storage/loaders.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace mossgrove {

namespace {

const QString kTestRule = QStringLiteral("test-rule");
const QString kStep = QStringLiteral("step");
const QString kInput = QStringLiteral("input");

// The codes RunRuleWorkbench returns; 2 also covers an input file that cannot be opened.
enum ExitCode
{
    kOk = 0,
    kUsage = 2,
    kNoRule = 4,
    kTestFailed = 8,
};

// The report on stdout, line by line as the information window shows it, coloured when
// stdout is a terminal.
class WorkbenchSink : public LogSink
{
public:
    explicit WorkbenchSink(bool colour) : m_colour(colour) {}
    void line(Pane, const QString& text, LogColour colour) override
    {
        // The pane is ignored, so every pane goes to stdout. A trailing line break is dropped
        // because one is always appended, so the "\r\n" of a blank log line prints as one empty
        // line.
        QString plain = text;
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (plain.endsWith(u'\n'))
            plain.chop(1);
        // With colour off, start is empty, so neither the escape nor the reset is written.
        const char* start = m_colour ? AnsiColour(colour) : "";
        QByteArray out = start + plain.toUtf8();
        if (*start)
            out += "\x1b[0m";
        out += '\n';
        // Flushed per line so the report keeps pace with the test even when stdout is a pipe.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }

private:
    bool m_colour;
};

// The test input: the file's bytes decoded as the rule decodes its pages, or stdin when
// no file is named and stdin is not a terminal.
bool readInput(const QCommandLineParser& parser, const TRDataCj& rule, QString& text)
{
    QByteArray bytes;
    if (parser.isSet(kInput)) {
        QFile f(parser.value(kInput));
        if (!f.open(QIODevice::ReadOnly)) {
            PrintError(QStringLiteral("错误：无法读取 %1").arg(parser.value(kInput)));
            return false;
        }
        bytes = f.readAll();
    } else if (isatty(STDIN_FILENO) == 0) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            bytes = in.readAll();
    }
    // Empty input gives a null string without calling the decoder; the bytes are decoded with the
    // rule's charset setting.
    text = bytes.isEmpty() ? QString() : DecodePageText(bytes, rule.charset);
    return true;
}

} // namespace

QList<QCommandLineOption> RuleWorkbenchOptions()
{
    return {
        QCommandLineOption(
            kTestRule, QStringLiteral("Step-by-step test of the collection rule RULE_ID, storing nothing."),
            QStringLiteral("RULE_ID")),
        QCommandLineOption(kStep,
                           QStringLiteral("The test of --test-rule: list, items (the default), article-url, "
                                          "item NAME or tidy GROUP."),
                           QStringLiteral("STEP")),
        QCommandLineOption(
            kInput,
            QStringLiteral("Page source (item) or test data (tidy) for --test-rule; stdin when "
                           "not given."),
            QStringLiteral("FILE")),
    };
}

bool RuleWorkbenchRequested(const QCommandLineParser& parser)
{
    return parser.isSet(kTestRule);
}

bool RuleWorkbenchStepTakesName(const QCommandLineParser& parser)
{
    if (!parser.isSet(kTestRule) || !parser.isSet(kStep))
        return false;
    // Normalised as RunRuleWorkbench does it, so " Item " also counts as a step that takes a name.
    const QString step = parser.value(kStep).trimmed().toLower();
    return step == QLatin1String("item") || step == QLatin1String("tidy");
}

int RunRuleWorkbench(const QCommandLineParser& parser, AppSession& session)
{
    const QString step =
        parser.isSet(kStep) ? parser.value(kStep).trimmed().toLower() : QStringLiteral("items");
    // The remaining arguments are joined by spaces, so "--step item my item" gives the name "my
    // item" without quoting.
    const QString name = parser.positionalArguments().join(u' ').trimmed();
    const bool named = step == QLatin1String("item") || step == QLatin1String("tidy");
    const QStringList listSteps{QStringLiteral("list"), QStringLiteral("items"),
                                QStringLiteral("article-url")};
    // Rejects an unknown step (e.g. "page" gives 2) and any name given to a list step. An empty
    // name for item or tidy is passed on to the test.
    if ((!named && !listSteps.contains(step)) || (!named && !name.isEmpty())) {
        PrintError(QStringLiteral("wrong arguments; see --help"));
        return kUsage;
    }

    ProgramSettings& settings = session.settings();
    TRDataCj rule;
    // Uses the store's istrimrule setting; failure shows in rule.loaded and rule.error, not in a
    // return value.
    LoadCollectionRule(session.db(), rule, parser.value(kTestRule), settings.base.istrimrule);
    if (!rule.loaded) {
        PrintError(QStringLiteral("错误：%1（%2）").arg(rule.error, parser.value(kTestRule)));
        return kNoRule;
    }
    QString input;
    // Input is read only after the rule has loaded, because the rule's charset decodes the bytes;
    // list steps read none.
    if (named && !readInput(parser, rule, input))
        return kUsage;

    // Each test gets a fresh RunState; the context uses the real clock and the session's database,
    // settings and folder.
    RunState run;
    EngineContext ctx{session.db(), settings, run, SystemClock(), session.folder()};
    WorkbenchSink out(isatty(STDOUT_FILENO) != 0);
    bool ok = false;
    if (step == QLatin1String("list"))
        ok = TestListRule(ctx, rule, ListTest::Area, out);
    else if (step == QLatin1String("items"))
        ok = TestListRule(ctx, rule, ListTest::Analysis, out);
    else if (step == QLatin1String("article-url"))
        ok = TestListRule(ctx, rule, ListTest::ArticleUrl, out);
    else if (step == QLatin1String("item"))
        ok = TestDataItem(ctx, rule, name, input, out);
    else
        ok = TestTidyGroup(ctx, rule, name, input, out);
    // Only the test's own result decides between 0 and 8.
    return ok ? kOk : kTestFailed;
}

} // namespace mossgrove
