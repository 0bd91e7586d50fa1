#pragma once

#include "engine/collect/enginecollectionsteps.h"
#include "engine/enginecontext.h"
#include "engine/stagesteps.h"

#include <memory>

namespace mossgrove {

class RunController;

// The real collection and publishing steps of a run controller. They share the
// controller's run state, so they are made after it and handed to it here; they must
// outlive every stage the controller runs.
class EngineSteps
{
public:
    EngineSteps(RunController& controller, const QSqlDatabase& db, ProgramSettings& settings, Clock& clock,
                const QString& programFolder);
    ~EngineSteps();
    EngineSteps(const EngineSteps&) = delete;
    EngineSteps& operator=(const EngineSteps&) = delete;

private:
    EngineContext m_ctx;
    EngineCollectionSteps m_collection;
    std::unique_ptr<PublishingSteps> m_publishing;
};

} // namespace mossgrove
