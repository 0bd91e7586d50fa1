// The built-in manual: reachable from a fresh program folder, every link of it leads
// somewhere inside it, and its worked examples are what the rule language really does.

#include "base/clock.h"
#include "main/infotabs.h"
#include "manual/manualwindow.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/steplabels.h"
#include "rules/tidy.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"
#include "ui/windowdriver.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

QString page(const QString& name)
{
    QFile f(QStringLiteral(":/manual/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList pages()
{
    return QDir(QStringLiteral(":/manual")).entryList({QStringLiteral("*.html")}, QDir::Files);
}

QString unescape(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// A row of a worked-example table: its kind (the row's class) and its cells, each the
// text of its first <code> (or the whole cell), a cell of class "empty" being empty.
struct Example
{
    QString where;
    QString kind;
    QStringList cells;
};

QList<Example> examples()
{
    static const QRegularExpression row(QStringLiteral(R"re(<tr class="([a-z-]+)">([\s\S]*?)</tr>)re"));
    static const QRegularExpression cell(QStringLiteral(R"re(<td([^>]*)>([\s\S]*?)</td>)re"));
    static const QRegularExpression code(QStringLiteral(R"re(<code>([\s\S]*?)</code>)re"));
    QList<Example> out;
    for (const QString& name : pages()) {
        const QString html = page(name);
        for (const QRegularExpressionMatch& r : row.globalMatch(html)) {
            Example e{name + u':' + QString::number(html.left(r.capturedStart()).count(u'\n') + 1),
                      r.captured(1),
                      {}};
            for (const QRegularExpressionMatch& c : cell.globalMatch(r.captured(2))) {
                const QRegularExpressionMatch first = code.match(c.captured(2));
                if (c.captured(1).contains(QLatin1String("class=\"empty\"")))
                    e.cells << QString();
                else
                    e.cells << unescape(first.hasMatch() ? first.captured(1) : c.captured(2));
            }
            out << e;
        }
    }
    return out;
}

// A list analysis result as the manual writes it: fields "name=value" joined by "，",
// matches joined by "；".
QString listFields(const Tregpara& matches)
{
    QStringList rows;
    for (const QList<Tsubpara>& match : matches) {
        QStringList fields;
        for (const Tsubpara& field : match)
            fields << QString::fromLatin1(field.name) + u'=' + ToWide(field.value);
        rows << fields.join(u'，');
    }
    return rows.join(u'；');
}

TEST(Manual, HelpCentreAndWelcomePageOnAFreshFolder)
{
    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    test::Program program(folder.path());
    ASSERT_TRUE(program.opened);

    // The folder holds nothing but its database, and the greeting still shows.
    QTextBrowser* welcome = program.window->infoTabs()->welcome();
    EXPECT_TRUE(welcome->toPlainText().contains(QStringLiteral("欢迎使用")))
        << welcome->toPlainText().toStdString();
    EXPECT_EQ(program.window->infoTabs()->currentWidget(), welcome);

    QAction* help = program.item(QStringLiteral("帮助中心"));
    ASSERT_TRUE(help);
    ASSERT_TRUE(help->isEnabled());
    help->trigger();
    TFrm_manual* manual = ManualWindow();
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->isVisible());
    EXPECT_EQ(manual->browser()->source(), QUrl(QStringLiteral("qrc:/manual/index.html")));
    EXPECT_TRUE(manual->browser()->toPlainText().contains(QStringLiteral("十分钟完成第一个方案")));

    // A link of the greeting opens that page of the manual, in the same window.
    emit welcome->anchorClicked(QUrl(QStringLiteral("quickstart.html")));
    EXPECT_EQ(ManualWindow(), manual);
    EXPECT_EQ(manual->browser()->source(), QUrl(QStringLiteral("qrc:/manual/quickstart.html")));
    // ... and a link inside the manual goes on inside it, back and forth.
    emit manual->browser()->anchorClicked(QUrl(QStringLiteral("interface.html#check")));
    EXPECT_EQ(manual->browser()->source(), QUrl(QStringLiteral("qrc:/manual/interface.html#check")));
    test::click(manual, "Btn_back");
    EXPECT_EQ(manual->browser()->source(), QUrl(QStringLiteral("qrc:/manual/quickstart.html")));

    // An editor opened modally leaves the manual usable: it moves under the editor.
    {
        QDialog editor(program.window.get());
        editor.setWindowModality(Qt::ApplicationModal);
        editor.show();
        QTest::qWait(50);
        EXPECT_EQ(ManualWindow(), manual);
        EXPECT_EQ(manual->parentWidget(), &editor);
        EXPECT_TRUE(manual->isVisible());
        EXPECT_EQ(manual->browser()->source(), QUrl(QStringLiteral("qrc:/manual/quickstart.html")));
    }
    // ... and stays open when the editor closes.
    ASSERT_EQ(ManualWindow(), manual);
    EXPECT_EQ(manual->parentWidget(), program.window.get());
    EXPECT_TRUE(manual->isVisible());

    test::click(manual, "Btn_close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ManualWindow(), nullptr);
}

// Every address in every page names a page of the manual, and a place on it that exists:
// the manual is read with no network, so nothing may point outside it.
TEST(Manual, EveryLinkLeadsToAPageAndPlaceOfTheManual)
{
    static const QRegularExpression link(
        QStringLiteral(R"re(<(?:a|link|img)\b[^>]*\b(?:href|src)="([^"]*)")re"));
    const QStringList names = pages();
    ASSERT_TRUE(names.contains(QStringLiteral("index.html")));
    QSet<QString> reached{QStringLiteral("index.html")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QUrl base(QStringLiteral("qrc:/manual/") + name);
        for (const QRegularExpressionMatch& m : link.globalMatch(page(name))) {
            const QString target = unescape(m.captured(1));
            SCOPED_TRACE(target.toStdString());
            const QUrl url = base.resolved(QUrl(target));
            ASSERT_EQ(url.scheme(), QStringLiteral("qrc"));
            const QString file = QFileInfo(url.path()).fileName();
            ASSERT_TRUE(QFile::exists(u':' + url.path()));
            if (url.hasFragment()) {
                EXPECT_TRUE(page(file).contains(QStringLiteral("id=\"%1\"").arg(url.fragment())));
            }
            if (file.endsWith(QLatin1String(".html")) && name != QLatin1String("welcome.html"))
                reached.insert(file);
        }
        QTextBrowser browser;
        browser.setSource(base);
        EXPECT_FALSE(browser.toPlainText().trimmed().isEmpty());
    }
    // Every page can be found from the contents (the greeting shows in the main window).
    for (const QString& name : names) {
        if (name != QLatin1String("welcome.html")) {
            EXPECT_TRUE(reached.contains(name)) << name.toStdString();
        }
    }
}

TEST(Manual, WorkedExamplesAreWhatTheRulesDo)
{
    const QDateTime instant(QDate(2024, 5, 7), QTime(13, 5, 9));
    QSet<QString> kinds;
    for (const Example& e : examples()) {
        if (!e.kind.startsWith(QLatin1String("ex-")))
            continue;
        SCOPED_TRACE((e.where + u' ' + e.cells.join(u'|')).toStdString());
        kinds.insert(e.kind);
        const QStringList& c = e.cells;
        if (e.kind == QLatin1String("ex-item")) {
            ASSERT_EQ(c.size(), 3);
            EXPECT_EQ(MatchFirstGroup(CompileContentRule(c[0]), c[1], true), c[2]);
        } else if (e.kind == QLatin1String("ex-list")) {
            ASSERT_EQ(c.size(), 3);
            EXPECT_EQ(listFields(MatchNamedFields(c[0], c[1], true)), c[2]);
        } else if (e.kind == QLatin1String("ex-tidy")) {
            ASSERT_EQ(c.size(), 4);
            EXPECT_EQ(ApplyTidyRules({{c[0], c[1]}}, c[2], nullptr, SystemClock()), c[3]);
        } else if (e.kind == QLatin1String("ex-time")) {
            ASSERT_EQ(c.size(), 2);
            EXPECT_EQ(ExpandTimeLabels(c[0], instant), c[1]);
        } else if (e.kind == QLatin1String("ex-random")) {
            ASSERT_EQ(c.size(), 2);
            EXPECT_EQ(ExpandRandomLabels(c[0]), c[1]);
        } else if (e.kind == QLatin1String("ex-step")) {
            ASSERT_EQ(c.size(), 2);
            QString labels = c[0];
            for (const QString& expected : c[1].split(u'、'))
                EXPECT_EQ(AdvanceStepLabels(labels, SystemClock()), expected);
        } else {
            ADD_FAILURE() << "unknown example kind " << e.kind.toStdString();
        }
    }
    // The tables were read at all.
    for (const char* kind : {"ex-item", "ex-list", "ex-tidy", "ex-time", "ex-random", "ex-step"})
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind;
}

TEST(Manual, PresetTableListsTheEditorsPresets)
{
    QMap<QString, QStringList> listed;
    static const QRegularExpression code(QStringLiteral(R"re(<code>([\s\S]*?)</code>)re"));
    static const QRegularExpression row(
        QStringLiteral(R"re(<tr class="preset"><td>([^<]*)</td><td>([\s\S]*?)</td></tr>)re"));
    for (const QRegularExpressionMatch& r : row.globalMatch(page(QStringLiteral("tidy.html")))) {
        QStringList finds;
        for (const QRegularExpressionMatch& c : code.globalMatch(r.captured(2)))
            finds << unescape(c.captured(1));
        listed.insert(r.captured(1), finds);
    }
    const QList<TidyPreset> presets = TidyPresets();
    ASSERT_FALSE(presets.isEmpty());
    EXPECT_EQ(listed.size(), presets.size());
    for (const TidyPreset& preset : presets) {
        SCOPED_TRACE(preset.name.toStdString());
        ASSERT_TRUE(listed.contains(preset.name));
        // The bundle is described in words rather than repeated.
        if (preset.name != QStringLiteral("默认整理规则")) {
            EXPECT_EQ(listed.value(preset.name), preset.finds);
        }
    }
}

} // namespace
