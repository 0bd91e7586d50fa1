/*
 * Runs one background thread that takes synonym jobs from a queue in order, rewrites each job's
 * text with ApplySynonyms (and ShuffleParagraphs when psortlevel is above zero), then marks it
 * done. The queue and the job in hand are guarded by m_queueMutex, while the rewriting runs under
 * the static JobLock.
 */
#include "engine/publish/synworker.h"

#include "engine/publish/intermediate.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace mossgrove {

Tsynthread::Tsynthread()
{
    start();
}

// Sets stop on the queued jobs and on the one in hand, whose flag is the one handed to the rewrite
// calls, then wakes the worker and waits for run to return; queued jobs are dropped with done
// still false.
Tsynthread::~Tsynthread()
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_quit = true;
        for (const auto& job : m_queue)
            job->stop = true;
        if (m_current)
            m_current->stop = true;
        m_wake.wakeAll();
    }
    wait();
}

QMutex& Tsynthread::JobLock()
{
    static QMutex lock;
    return lock;
}

void Tsynthread::StartJob(std::shared_ptr<TRsynword> job)
{
    job->done = false;
    job->stop = false;
    QMutexLocker lock(&m_queueMutex);
    m_queue.push_back(std::move(job));
    m_wake.wakeOne();
}

void Tsynthread::run()
{
    for (;;) {
        std::shared_ptr<TRsynword> job;
        {
            QMutexLocker lock(&m_queueMutex);
            while (m_queue.empty() && !m_quit)
                m_wake.wait(&m_queueMutex);
            if (m_quit)
                return;
            job = m_queue.front();
            m_queue.pop_front();
            m_current = job;
        }
        {
            QMutexLocker jobLock(&JobLock());
            // The seed mixes the clock with the job's address, so two jobs started in the same
            // millisecond still get different streams.
            QRandomGenerator rng(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()) ^
                                 static_cast<quint32>(reinterpret_cast<quintptr>(job.get())));
            QByteArray text = ApplySynonyms(job->text, job->synword, job->wordsplit, rng, &job->stop);
            if (job->psortlevel > 0)
                text = ShuffleParagraphs(text, job->psortlevel, rng, &job->stop);
            job->text = text;
        }
        {
            // m_current is cleared under the queue lock so that the destructor never flags a job
            // that has already finished.
            QMutexLocker lock(&m_queueMutex);
            m_current.reset();
        }
        job->done = true;
    }
}

} // namespace mossgrove
