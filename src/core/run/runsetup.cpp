/*
 * Builds a run's parts in the order they depend on each other: the run state, an engine context
 * over the session's store, settings and folder and that state, the engine's own steps for any the
 * options leave null, then the controller with its hooks and the ini path.
 */
#include "run/runsetup.h"

#include "engine/collect/enginecollectionsteps.h"
#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "run/restart.h"
#include "run/session.h"

#include <QCoreApplication>
#include <malloc.h>

namespace mossgrove {

RunParts::~RunParts() = default;

std::unique_ptr<RunParts> BuildRun(AppSession& session, PlanChoice& plans, RunDisplay& display,
                                   RunOptions options)
{
    std::unique_ptr<RunParts> run(new RunParts);
    Clock& clock = options.clock ? *options.clock : SystemClock();
    run->m_engine = std::make_unique<EngineContext>(
        EngineContext{session.db(), session.settings(), run->m_state, clock, session.folder()});
    // Steps made here are owned by the run; steps passed in stay their caller's and must outlive
    // it.
    if (!options.collection) {
        run->m_collection = std::make_unique<EngineCollectionSteps>(*run->m_engine);
        options.collection = run->m_collection.get();
    }
    if (!options.publishing) {
        run->m_publishing = std::make_unique<EnginePublishingSteps>(*run->m_engine);
        options.publishing = run->m_publishing.get();
    }

    RunHooks hooks;
    if (RestartRequest* restart = options.restart) {
        // The state is captured by address, so autoMode is read when a restart is prepared, not
        // when the run is built.
        hooks.prepareRestart = [state = &run->m_state, restart] {
            return PrepareRestart(QCoreApplication::applicationDirPath(), state->autoMode, *restart);
        };
    }
    // malloc_trim(0) asks the C library to hand free heap memory back to the system.
    if (options.trimMemory)
        hooks.trimMemory = [] { malloc_trim(0); };
    run->m_controller =
        std::make_unique<RunController>(session.db(), session.settings(), run->m_state, plans, display, clock,
                                        *options.collection, *options.publishing, std::move(hooks));
    run->m_controller->setIniPath(session.iniPath());
    return run;
}

} // namespace mossgrove
