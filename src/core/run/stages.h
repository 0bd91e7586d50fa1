#pragma once

#include "base/records.h"
#include "base/runstate.h"
#include "engine/stagesteps.h"
#include "run/runview.h"
#include "storage/outcome.h"
#include "storage/settings.h"

#include <QSqlDatabase>
#include <functional>

namespace mossgrove {

class Clock;
class RunController;

// Hooks into subsystems the run drives but does not own.
struct RunHooks
{
    std::function<void()> abortAllRequests;
    // Decides whether an automatic restart can go ahead; true when it was requested.
    std::function<bool()> prepareRestart;
    // Gives memory back to the system before a list stage.
    std::function<void()> trimMemory;
};

// The two stage drivers. The list stage reads one list page of the current plan and
// stores the articles it lists; the article stage takes one article through collection
// (CollectionSteps), processing and publishing (PublishingSteps) and records its outcome
// in the article's row. The run controller decides when a stage runs (the buttons, the
// one-second timer) and owns everything the drivers work with.
class StageDrivers
{
public:
    // The controller lends the store's shared work and the wait for a lost connection.
    StageDrivers(RunController& run, QSqlDatabase db, ProgramSettings& settings, RunState& state,
                 RunDisplay& display, Clock& clock, CollectionSteps& collection, PublishingSteps& publishing,
                 const RunHooks& hooks);

    // True when the stage ran to its end and stored what it found.
    bool RunListStage();
    // The article with this id, or the current plan's next one when empty; false when it
    // failed, was stopped or could not be taken.
    bool RunArticleStage(const QString& articleId);

private:
    // Asks for an automatic restart once the failures or hours set for it are reached.
    bool restartCheck();
    bool runListSteps(const QString& planId, bool& stored);
    bool runArticleSteps(TRDataFile& file, const TRDataPlan& plan, bool cutOffPost);
    void refreshWorkList();
    QString timeText() const;

    // The outcome in the article's row (articleresults.cpp). False (logged, automatic
    // operation ended) when the row could not be written.
    bool writeResult(TRDataFile& file, const ArticleResult& result);
    // A failure; refusedByWords: a keyword or sensitive-word test refused the article.
    void recordFailure(TRDataFile& file, ArticleOutcome outcome, bool refusedByWords = false);
    bool recordPublished(TRDataFile& file);
    // Records that the target may or may not have the article (why says how that came
    // about).
    bool recordOutcomeUnknown(TRDataFile& file, const QString& why);
    // Notes in the store that the publishing request is about to go out; false (logged)
    // when it could not be noted, and then nothing may go out. handedOver tells that the
    // article is another process's now (this one's claim ran out), which is no failure.
    bool markPostInFlight(TRDataFile& file, bool* handedOver);

    RunController& m_run;
    QSqlDatabase m_db;
    ProgramSettings& m_settings;
    RunState& m_state;
    RunDisplay& m_display;
    Clock& m_clock;
    CollectionSteps& m_collection;
    PublishingSteps& m_publishing;
    const RunHooks& m_hooks;
};

// Deletes the files an article downloaded (those it saved, also when its download
// stopped half-way, and those in its file list) and the "._tmp" leftovers from its
// download folder. Names are reduced to their last path element first, so an entry
// can never reach outside that folder.
void CleanupArticleFiles(const TRDataFile& file);

} // namespace mossgrove
