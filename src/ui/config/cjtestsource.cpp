/*
 * Keeps one shared test page per editor window and feeds it to the test fields that follow it.
 * `of` finds or creates the instance as a direct child of the window, so the editor's pages share
 * it. A successful fetch from `articleUrlTest` or `fetchTest` goes through `fetchInto` to `take`,
 * which refreshes the followers and emits `fetched`. `shows` and `useBase` later check that a
 * field still holds that page unchanged, and only then use the page's address as the test URL.
 */
#include "config/cjtestsource.h"

#include "engine/collect/ruletest.h"

#include <QPlainTextEdit>

namespace mossgrove {

CjTestSource::CjTestSource(QWidget* window) : QObject(window)
{
    setObjectName(QStringLiteral("cjTestSource"));
}

CjTestSource* CjTestSource::of(QWidget* widget)
{
    QWidget* window = widget->window();
    // Only direct children are searched; the constructor always parents the instance to the window
    // itself, so this finds it, and another editor window gets its own.
    if (auto* found = window->findChild<CjTestSource*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new CjTestSource(window);
}

void CjTestSource::follow(QPlainTextEdit* field)
{
    m_followers.append({field, QString()});
}

bool CjTestSource::shows(const QPlainTextEdit* field) const
{
    if (m_page.url.isEmpty())
        return false;
    for (const Follower& f : m_followers) {
        if (f.field == field)
            return !f.filled.isEmpty() && field->toPlainText() == f.filled;
    }
    return false;
}

void CjTestSource::useBase(TRDataCj& rule, const QPlainTextEdit* field) const
{
    if (shows(field))
        rule.testurl = m_page.url;
}

RuleTestCall CjTestSource::articleUrlTest()
{
    return [this](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
        QString url;
        // The list test writes the first article URL into `url`; because of `&&`, a failed list
        // test skips the fetch and the whole test reports false.
        return TestListRule(ctx, rule, ListTest::ArticleUrl, out, &url) && fetchInto(ctx, rule, url, out);
    };
}

RuleTestCall CjTestSource::fetchTest(std::function<QString()> url)
{
    return [this, url = std::move(url)](EngineContext& ctx, TRDataCj& rule, LogSink& out) {
        // `url()` is called when the test runs, not when the call is built, so it reads the
        // address as it is at that moment.
        return fetchInto(ctx, rule, url(), out);
    };
}

bool CjTestSource::fetchInto(EngineContext& ctx, const TRDataCj& rule, const QString& url, LogSink& out)
{
    const std::optional<TestPage> page = FetchTestPage(ctx, rule, url, out);
    if (!page)
        return false;
    take(*page);
    out.line(Pane::Analysis,
             QStringLiteral(">>提示：数据项、采集页、数据分页和数据整理的测试以此网页为测试源（可另行粘贴）"),
             LogColour::Green);
    return true;
}

void CjTestSource::take(const TestPage& page)
{
    const QString shown = FromCrLf(page.source);
    for (Follower& f : m_followers) {
        if (!f.field)
            continue;
        // Text the person typed or pasted stays; an empty field or the previous page
        // gives way to the new page.
        const QString current = f.field->toPlainText();
        if (!current.isEmpty() && (f.filled.isEmpty() || current != f.filled))
            continue;
        f.field->setPlainText(shown);
        // The text is read back from the field rather than taken from `shown`, so the comparison
        // in `shows` matches what the widget really holds.
        f.filled = f.field->toPlainText();
    }
    m_page = page;
    emit fetched(page.url);
}

} // namespace mossgrove
