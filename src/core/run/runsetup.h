#pragma once

#include "base/runstate.h"
#include "run/runcontroller.h"

#include <memory>

namespace mossgrove {

class AppSession;
struct EngineContext;
struct RestartRequest;

// How a front end wants its run made.
struct RunOptions
{
    Clock* clock = nullptr; // the system clock when null
    // Where an automatic restart is prepared (the restarter is installed beside the
    // programs, whatever folder the data lives in); none: the run never restarts itself.
    RestartRequest* restart = nullptr;
    // Gives memory back to the system before each list stage, as a program that runs for
    // days should.
    bool trimMemory = false;
    // Steps a test brings instead of the engine's; each one left null is the engine's.
    CollectionSteps* collection = nullptr;
    PublishingSteps* publishing = nullptr;
};

// One front end's run: its flags and counters, the engine's steps working on them, and
// the controller driving the steps. The parts are made in that order and go in the
// reverse one, so each outlives everything that uses it.
class RunParts
{
public:
    ~RunParts();
    RunParts(const RunParts&) = delete;
    RunParts& operator=(const RunParts&) = delete;

    RunState& state() { return m_state; }
    const RunState& state() const { return m_state; }
    RunController& controller() { return *m_controller; }

private:
    friend std::unique_ptr<RunParts> BuildRun(AppSession&, PlanChoice&, RunDisplay&, RunOptions);
    RunParts() = default;

    RunState m_state;
    std::unique_ptr<EngineContext> m_engine;
    std::unique_ptr<CollectionSteps> m_collection;
    std::unique_ptr<PublishingSteps> m_publishing;
    std::unique_ptr<RunController> m_controller;
};

// Puts a run together for the window, the console (with or without its web console) and
// the benchmarks alike: the session's store, settings, program folder and ini file, the
// front end's plan choice and display.
std::unique_ptr<RunParts> BuildRun(AppSession& session, PlanChoice& plans, RunDisplay& display,
                                   RunOptions options = {});

} // namespace mossgrove
