#pragma once

#include "base/clock.h"
#include "base/log.h"
#include "engine/stagesteps.h"
#include "rules/codepage.h"
#include "run/runview.h"

#include <QStringList>
#include <functional>
#include <map>

namespace mossgrove::test {

class FakeClock : public Clock
{
public:
    QDateTime time = QDateTime(QDate(2026, 12, 7), QTime(9, 0)); // a Monday
    qint64 tick = 0;
    QDateTime now() const override { return time; }
    qint64 ticks() const override { return tick; }
};

class RecordingLog : public LogSink
{
public:
    RecordingLog() { InstallLogSink(this); }
    ~RecordingLog() override { InstallLogSink(nullptr); }
    void line(Pane pane, const QString& text, LogColour colour) override
    {
        lines.push_back({pane, text, colour});
    }
    struct Line
    {
        Pane pane;
        QString text;
        LogColour colour;
    };
    std::vector<Line> lines;
    bool contains(const QString& text, LogColour colour) const
    {
        for (const Line& l : lines) {
            if (l.pane == Pane::Info && l.text == text && l.colour == colour)
                return true;
        }
        return false;
    }
    bool containsStarting(const QString& prefix, LogColour colour) const
    {
        for (const Line& l : lines) {
            if (l.pane == Pane::Info && l.text.startsWith(prefix) && l.colour == colour)
                return true;
        }
        return false;
    }
    bool containsEnding(const QString& suffix) const
    {
        for (const Line& l : lines) {
            if (l.pane == Pane::Info && l.text.endsWith(suffix))
                return true;
        }
        return false;
    }
};

// A plan tree of plans only, in the given order.
class RecordingView : public PlanChoice, public RunDisplay
{
public:
    QStringList plans;
    std::map<QString, bool> checked;
    QString selected;
    QString shownCurrent;
    QStringList refreshed;
    ButtonStates buttons;
    QStringList messages;
    QString caption;
    bool paused = false;
    bool closeRequested = false;
    std::function<void()> onClose;

    QStringList planIds() const override { return plans; }
    bool isPlanChecked(const QString& id) const override
    {
        auto it = checked.find(id);
        return it != checked.end() && it->second;
    }
    void setPlanChecked(const QString& id, bool on) override { checked[id] = on; }
    QString selectedPlanId() const override { return selected; }
    void selectFirstNode() override { selected.clear(); }
    void showCurrentPlan(const QString& id) override { shownCurrent = id; }
    void refreshWorkList(const QString& id) override { refreshed << id; }
    void setWorkListEnabled(bool) override {}
    void setBusyCursor(bool) override {}
    void setButtons(const ButtonStates& b) override { buttons = b; }
    void setAutoMark(bool) override {}
    void showWorkLogOnce() override {}
    void showWorkLog() override { ++workLogShown; }
    int workLogShown = 0;
    void clearCodePanes() override {}
    void setTitles(const QString&, const QString& c, const QString&) override { caption = c; }
    void showWatchdog(int) override {}
    void resetProgress() override {}
    void showMessage(const QString& text) override { messages << text; }
    bool timerPaused() const override { return paused; }
    void requestClose() override
    {
        closeRequested = true;
        if (onClose)
            onClose();
    }
};

// Collection steps that succeed and find nothing: the list page is empty, so a list
// stage ends with "no list content". Tests override the steps they need.
class EmptyCollection : public CollectionSteps
{
public:
    bool BuildListUrls(TRDataFile& file) override
    {
        const QStringList lines = SplitLines(file.cj.Urllist);
        file.listlink = lines.isEmpty() ? QString() : TrimControl(lines.first());
        return !file.listlink.isEmpty();
    }
    QString FetchListPage(TRDataFile&) override { return {}; }
    QString ExtractListArea(TRDataFile&, const QString&) override { return {}; }
    bool ExtractListItems(TRDataFile&, const QString&, ListItems&) override { return false; }
    bool StoreListItems(TRDataFile&, const TRDataPlan&, const ListItems&) override { return true; }
    bool CollectArticlePages(TRDataFile&) override { return true; }
    int ResolveTitleItem(TRDataFile&) override { return 0; }
    int AnalyseDataItems(TRDataFile&) override { return 0; }
};

// Publishing steps whose preparing steps succeed with nothing to do and whose publishing
// fails, so nothing is ever recorded as sent unless a test says so.
class RefusingPublishing : public PublishingSteps
{
public:
    bool CheckDuplicate(TRDataFile&) override { return true; }
    bool DownloadAttachments(TRDataFile&) override { return true; }
    void ResolvePostParameters(TRDataFile&) override {}
    bool UploadAttachments(TRDataFile&) override { return true; }
    bool PublishArticle(TRDataFile&) override { return false; }
    bool PublishWithReplies(TRDataFile& file) override { return PublishArticle(file); }
};

// Collection steps whose outcome each test sets; by default every step succeeds.
class ScriptedCollection : public EmptyCollection
{
public:
    bool pages = true;
    int title = 0;
    int items = 0;
    std::function<void()> duringPages;
    std::function<void()> duringListPage;
    QString FetchListPage(TRDataFile&) override
    {
        if (duringListPage)
            duringListPage();
        return {};
    }
    bool CollectArticlePages(TRDataFile&) override
    {
        if (duringPages)
            duringPages();
        return pages;
    }
    int ResolveTitleItem(TRDataFile&) override { return title; }
    int AnalyseDataItems(TRDataFile&) override { return items; }
};

class ScriptedPublishing : public RefusingPublishing
{
public:
    int duplicateCode = 0; // 0: may publish
    bool download = true, upload = true, publish = true, reply = true;
    QStringList calls;
    bool CheckDuplicate(TRDataFile& f) override
    {
        calls << QStringLiteral("check");
        f.errflag = duplicateCode;
        return duplicateCode == 0;
    }
    bool DownloadAttachments(TRDataFile&) override { return calls << QStringLiteral("download"), download; }
    bool UploadAttachments(TRDataFile&) override { return calls << QStringLiteral("upload"), upload; }
    std::function<void()> duringPublish;
    bool PublishArticle(TRDataFile&) override
    {
        calls << QStringLiteral("publish");
        if (duringPublish)
            duringPublish();
        return publish;
    }
    bool PublishWithReplies(TRDataFile&) override { return calls << QStringLiteral("reply"), reply; }
};

} // namespace mossgrove::test
