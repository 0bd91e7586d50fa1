/*
 * Builds one engine context from the controller's run state and the given database, settings,
 * clock and folder, makes the collection and publishing steps on it, and registers both with the
 * controller.
 */
#include "run/enginesteps.h"

#include "engine/publish/publishsteps.h"
#include "run/runcontroller.h"

namespace mossgrove {

EngineSteps::EngineSteps(RunController& controller, const QSqlDatabase& db, ProgramSettings& settings,
                         Clock& clock, const QString& programFolder)
    : m_ctx{db, settings, controller.state(), clock, programFolder}, m_collection(m_ctx),
      m_publishing(std::make_unique<EnginePublishingSteps>(m_ctx))
{
    controller.setSteps(m_collection, *m_publishing);
}

EngineSteps::~EngineSteps() = default;

} // namespace mossgrove
