#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <memory>

namespace mossgrove {

// One synonym job. Each job has a record of its own: a worker that is still busy with a
// job the main thread gave up on writes only into that job's record, never into the next.
struct TRsynword
{
    QByteArray text; // in: the text to rewrite; out: the rewritten text (set before done)
    QByteArray synword;
    QByteArray wordsplit;
    int psortlevel = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
};

// The worker thread that rewrites texts with synonyms, one job at a time. It sleeps
// between jobs; jobs handed in while it is busy wait their turn.
class Tsynthread : public QThread
{
public:
    Tsynthread();
    ~Tsynthread() override;
    Tsynthread(const Tsynthread&) = delete;
    Tsynthread& operator=(const Tsynthread&) = delete;

    // Queues the job and wakes the worker.
    void StartJob(std::shared_ptr<TRsynword> job);

    // Held by the worker for the whole of each job.
    static QMutex& JobLock();

protected:
    void run() override;

private:
    QMutex m_queueMutex;
    QWaitCondition m_wake;
    std::deque<std::shared_ptr<TRsynword>> m_queue;
    std::shared_ptr<TRsynword> m_current;
    bool m_quit = false;
};

} // namespace mossgrove
