#include "run/stages.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/messagepump.h"
#include "base/product.h"
#include "net/download.h"
#include "run/runcontroller.h"
#include "storage/article.h"
#include "storage/database.h"
#include "storage/outcome.h"
#include "storage/planrows.h"
#include "storage/sharedwork.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace mossgrove {

namespace {

const QString kProduct = ProductName();

// Every leftover "*._tmp" file of the folder (any letter case, as the wildcard matched;
// hidden files and links to files included). The folder collects the pictures of a whole
// day and is swept after articles, so it reads the directory itself: a filtered
// Qt listing built a file-information object per entry and grew into a visible share of
// each article's work.
void removeTempFiles(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.constData()), closedir);
    if (!dir)
        return;
    QStringList doomed;
    while (const dirent* entry = readdir(dir.get())) {
        const size_t length = std::strlen(entry->d_name);
        if (length < 5 || strcasecmp(entry->d_name + length - 5, "._tmp") != 0)
            continue;
        const QByteArray full = path + '/' + entry->d_name;
        struct stat info
        {
        };
        const bool file =
            entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        stat(full.constData(), &info) == 0 && S_ISREG(info.st_mode));
        if (file)
            doomed.append(QFile::decodeName(entry->d_name));
    }
    QDir d(folder);
    for (const QString& name : doomed)
        d.remove(name);
}

// Sweeps the folder for "*._tmp" parts when one can be there: the first time this
// process is done with an article in it (a process that died mid-download leaves its
// part behind), and after any download of the process left its part (a failed FTP
// transfer keeps it to resume; a removal or copy can fail). A part of any other download
// is renamed or removed before the download returns. Reading the whole day folder after
// every article grew with the number of pictures the day had saved.
void sweepTempFiles(const QString& folder)
{
    static std::mutex mutex;
    static QHash<QString, quint64> sweptAt; // folder -> partial-file count when swept
    const quint64 left = DownloadsLeavingPartialFiles();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = sweptAt.constFind(folder);
        if (it != sweptAt.cend() && *it == left)
            return;
        sweptAt.insert(folder, left);
    }
    removeTempFiles(folder);
}

} // namespace

void CleanupArticleFiles(const TRDataFile& file)
{
    if (!file.cj.down || file.downloadFolder.isEmpty())
        return;
    QDir dir(file.downloadFolder);
    QStringList names = file.savedFiles;
    for (QString entry : file.downloadedFiles.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype query = entry.indexOf(u'?');
        if (query >= 0)
            entry.truncate(query);
        const qsizetype cut =
            std::max({entry.lastIndexOf(u'/'), entry.lastIndexOf(u'\\'), entry.lastIndexOf(u':')});
        names.append(entry.mid(cut + 1));
    }
    for (const QString& name : names) {
        // A plain name inside the folder only: a recorded name must never reach outside it,
        // and the exact name only, so that a wildcard in a name cannot sweep the folder.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(u'/') || name.contains(u'\\'))
            continue;
        dir.remove(name);
    }
    sweepTempFiles(file.downloadFolder);
}

StageDrivers::StageDrivers(RunController& run, QSqlDatabase db, ProgramSettings& settings, RunState& state,
                           RunDisplay& display, Clock& clock, CollectionSteps& collection,
                           PublishingSteps& publishing, const RunHooks& hooks)
    : m_run(run), m_db(std::move(db)), m_settings(settings), m_state(state), m_display(display),
      m_clock(clock), m_collection(collection), m_publishing(publishing), m_hooks(hooks)
{
}

QString StageDrivers::timeText() const
{
    return m_clock.now().toString(QStringLiteral("HH:mm:ss"));
}

void StageDrivers::refreshWorkList()
{
    m_display.refreshWorkList(m_state.currentPlanId);
}

bool StageDrivers::restartCheck()
{
    const bool tooManyFailures =
        m_state.restartFailedAccesses > 0 && m_state.failedAccessCount >= m_state.restartFailedAccesses;
    const bool tooLong = m_state.restartHours > 0 && m_clock.ticks() - m_state.restartStartTick >
                                                         qint64(m_state.restartHours) * 3'600'000;
    if (!tooManyFailures && !tooLong)
        return false;
    if (!m_hooks.prepareRestart || !m_hooks.prepareRestart())
        return false;
    // Closing goes through the window's normal path, which stops the run and waits for
    // this stage to unwind before anything is freed.
    m_state.stop = true;
    m_display.requestClose();
    return true;
}

bool StageDrivers::RunListStage()
{
    if (m_state.StopRequested() || m_state.currentPlanId.isEmpty())
        return false;
    if (m_hooks.trimMemory)
        m_hooks.trimMemory();
    ProcessMessages();
    if (m_state.autoMode && restartCheck())
        return false;

    const QString planId = m_state.currentPlanId;
    QString name;
    if (ReadPlanName(m_db, planId.toLongLong(), &name)) {
        if (!name.isEmpty()) {
            m_display.setTitles(name + QStringLiteral("  -  ") + kProduct,
                                name + QStringLiteral("  -  ") + ProductCaption(),
                                kProduct + QStringLiteral("\r\n当前工作方案:") + name);
        }
    }
    m_display.clearCodePanes();
    LogBlankLine(Pane::Info);
    LogLine(Pane::Info, timeText() + QStringLiteral("\r\n执行：采集目录开始"), LogColour::Blue);

    m_display.setWorkListEnabled(false);
    bool completed = false;
    bool stored = false;
    const int reconnections = m_run.reconnections();
    try {
        completed = runListSteps(planId, stored);
        // A stage cut short by a lost connection to the store runs once more when it is
        // back: what it stored was undone with its transaction, and its page is read again.
        if (!(completed && stored) && !m_state.stop &&
            (m_run.reconnectIfLost() || m_run.reconnections() != reconnections)) {
            LogLine(Pane::Info, QStringLiteral("执行：重新采集目录"));
            stored = false;
            completed = runListSteps(planId, stored);
        }
    } catch (const std::exception& e) {
        LogLine(Pane::Info, QStringLiteral("警告：") + QString::fromLocal8Bit(e.what()), LogColour::Red);
        m_state.EndRun();
    }
    m_display.setBusyCursor(false);
    if (completed)
        refreshWorkList();
    m_display.setWorkListEnabled(true);
    return completed && stored;
}

bool StageDrivers::runListSteps(const QString& planId, bool& stored)
{
    // Processes sharing the store read a plan's list pages one at a time: the rotation of
    // its list addresses is read when the stage starts and saved with what it stores.
    SharedWork& work = m_run.sharedWork();
    bool waitLogged = false;
    for (;;) {
        QString error;
        if (work.tryLockPlanList(planId.toLongLong(), &error))
            break;
        if (!error.isEmpty() && m_run.reconnectIfLost())
            continue;
        if (!error.isEmpty()) {
            LogLine(Pane::Info, QStringLiteral("错误：") + error, LogColour::Red);
            return false;
        }
        if (!waitLogged) {
            LogLine(Pane::Info, QStringLiteral("状态：另一进程正在采集本方案的列表，等待其完成"));
            waitLogged = true;
        }
        // The other process's stage may end any moment; every waiting process then
        // takes its turn, one after the other, so each one's delay adds up.
        WaitWithMessages(25, [this] { return m_state.StopRequested(); });
        if (m_state.StopRequested())
            return false;
    }
    const auto unlock = qScopeGuard([&] { work.unlockPlanList(planId.toLongLong()); });

    TRDataFile file;
    TRDataPlan plan;
    QString problem =
        LoadPlanWithRules(m_db, planId, plan, file.cj, file.key, nullptr, m_settings.base.istrimrule);
    if (!problem.isEmpty() && m_run.reconnectIfLost())
        problem =
            LoadPlanWithRules(m_db, planId, plan, file.cj, file.key, nullptr, m_settings.base.istrimrule);
    if (plan.loaded) {
        m_state.planInterval = plan.plandelay;
        m_state.planIntervalKnown = true;
    }
    if (!problem.isEmpty()) {
        LogLine(Pane::Info, problem, LogColour::Red);
        return false;
    }
    file.planid = plan.id;
    file.cid = file.cj.id;
    // The rotation is owed whatever happens after the address was taken; storing entries
    // pays it in their own transaction.
    const auto rotation = qScopeGuard([&] {
        if (file.listRotationPending)
            m_collection.SaveListRotation(file);
    });
    if (m_state.StopRequested() || !m_collection.BuildListUrls(file) || file.listlink.isEmpty())
        return false;
    if (m_state.StopRequested())
        return false;
    m_display.setBusyCursor(true);
    const QString page = m_collection.FetchListPage(file);
    if (page.isEmpty()) {
        m_display.setBusyCursor(false);
        // A page the stop cut off is no failed access.
        if (m_state.StopRequested())
            return false;
        ++m_state.failedAccessCount;
        LogLine(Pane::Info, QStringLiteral("状态：未获得列表内容，操作停止！"));
        return false;
    }
    ListItems items;
    if (m_state.StopRequested() ||
        !m_collection.AnalyseListPage(file, page, items, [this] { return m_state.StopRequested(); }))
        return false;
    if (m_state.StopRequested())
        return false;
    stored = m_collection.StoreListItems(file, plan, items);
    return true;
}

bool StageDrivers::RunArticleStage(const QString& articleId)
{
    if (m_state.autoMode && restartCheck())
        return false;
    if (m_state.StopRequested())
        return false;
    if (m_state.currentPlanId.isEmpty()) {
        m_state.planTurnOver = true;
        return true;
    }
    // On a shared store the article is worked on under a claim, so no other process takes
    // it meanwhile; the claim is given back however the stage ends.
    SharedWork& work = m_run.sharedWork();
    QString id = articleId.trimmed();
    QString error;
    if (id.isEmpty()) {
        id = work.claimNext(m_state.currentPlanId.toLongLong(), &error);
        if (!error.isEmpty() && m_run.reconnectIfLost()) {
            error.clear();
            id = work.claimNext(m_state.currentPlanId.toLongLong(), &error);
        }
        if (!error.isEmpty()) {
            LogLine(Pane::Info, QStringLiteral("错误：读取待处理文章失败：") + error, LogColour::Red);
            return false;
        }
        if (id.isEmpty()) {
            m_state.planTurnOver = true;
            LogLine(Pane::Info, QStringLiteral("\r\n状态：没有待处理的文章"));
            return true;
        }
    } else {
        QString holder;
        bool claimed = work.claim(id.toLongLong(), &holder, &error);
        if (!claimed && !error.isEmpty() && m_run.reconnectIfLost()) {
            error.clear();
            claimed = work.claim(id.toLongLong(), &holder, &error);
        }
        if (!claimed) {
            if (!error.isEmpty())
                LogLine(Pane::Info, QStringLiteral("错误：读取待处理文章失败：") + error, LogColour::Red);
            else
                LogLine(Pane::Info, QStringLiteral("状态：文章（%1）正由 %2 处理").arg(id, holder),
                        LogColour::Blue);
            return false;
        }
    }
    const auto release = qScopeGuard([&work, claimed = id.toLongLong()] { work.release(claimed); });

    m_display.clearCodePanes();
    TRDataFile file;
    TRDataPlan plan;
    LoadArticle(m_db, file, plan, id, m_settings.base.istrimrule);
    if (!file.loaded && m_run.reconnectIfLost())
        LoadArticle(m_db, file, plan, id, m_settings.base.istrimrule);
    if (plan.loaded) {
        m_state.planInterval = plan.plandelay;
        m_state.planIntervalKnown = true;
    }
    if (!file.loaded) {
        LogLine(Pane::Info, file.error, LogColour::Red);
        return false;
    }
    m_state.currentPlanId = QString::number(file.planid);
    m_display.showCurrentPlan(m_state.currentPlanId);
    const QString time = timeText();
    LogBlankLine(Pane::Info);
    LogLine(Pane::Info, time + QStringLiteral("\r\n执行：开始处理文章： ") + file.title, LogColour::Blue);
    LogLine(Pane::Result, QStringLiteral("--------------------------\r\n"), LogColour::Grey);
    LogLine(Pane::Result, QStringLiteral(">>采集文章标题："), LogColour::Green);
    LogLine(Pane::Result, time + u' ' + file.title + QStringLiteral("\r\n"), LogColour::Blue);

    // A row still noting a publishing request on its way was cut off mid-post (a killed
    // process, a full disk, a lost connection): the target may have the article.
    const bool cutOffPost = OutcomeOfErrflag(file.errflag) == ArticleOutcome::PostInFlight;
    if (cutOffPost)
        file.errflag = StoredErrflag(ArticleOutcome::Published);

    bool ok = false;
    try {
        ok = runArticleSteps(file, plan, cutOffPost);
    } catch (const std::exception& e) {
        LogLine(Pane::Info, QStringLiteral("警告：") + QString::fromLocal8Bit(e.what()), LogColour::Red);
        m_state.EndRun();
        ok = false;
    }
    file.onAccepted = nullptr;
    file.beforePost = nullptr;
    m_display.setBusyCursor(false);
    // A stopped article leaves nothing behind; a published one keeps its files.
    if (m_state.stop && !file.accepted)
        CleanupArticleFiles(file);
    refreshWorkList();
    return ok;
}

bool StageDrivers::runArticleSteps(TRDataFile& file, const TRDataPlan& plan, bool cutOffPost)
{
    // What the row holds until a result is written (forced publishing changes errflag on
    // the way).
    const int previousCode = file.errflag;
    m_publishing.UsePlan(&plan);
    const auto forgetPlan = qScopeGuard([this] { m_publishing.UsePlan(nullptr); });
    // A stop writes no result: the article stays as it was for the next stage, and the
    // files it downloaded are removed when the stage unwinds.
    const auto stopped = [this] { return m_state.StopRequested(); };
    const auto abandon = [] {
        LogLine(Pane::Info, QStringLiteral("状态：已停止，本文留待下次处理"), LogColour::Blue);
        return false;
    };
    const auto fail = [&](ArticleOutcome outcome, bool refusedByWords = false) {
        recordFailure(file, outcome, refusedByWords);
        return false;
    };
    const auto failAndClean = [&](ArticleOutcome outcome) {
        recordFailure(file, outcome);
        CleanupArticleFiles(file);
        return false;
    };

    if (stopped())
        return abandon();
    if (cutOffPost) {
        // Publishing again could publish twice: only the target can say whether it has it.
        if (file.post.URLchk.isEmpty()) {
            recordOutcomeUnknown(file,
                                 QStringLiteral("上次发布请求已发出，结果未能记录，且发布规则没有检查网址"));
            return false;
        }
        LogLine(Pane::Info,
                QStringLiteral("提示：上次发布请求已发出，结果未能记录，先由检查网址核对目标网站"),
                LogColour::Green);
    }
    m_display.setBusyCursor(true);
    if (!m_collection.CollectArticlePages(file))
        return stopped() ? abandon() : fail(ArticleOutcome::CollectFailed);

    if (stopped())
        return abandon();
    if (const int title = m_collection.ResolveTitleItem(file); title != 0)
        return stopped() ? abandon() : fail(ArticleOutcome::TitleFailed, title == 2);

    if (stopped())
        return abandon();
    if (!m_publishing.CheckDuplicate(file)) {
        if (stopped())
            return abandon();
        const ArticleOutcome refused = OutcomeOfErrflag(file.errflag);
        if (cutOffPost && refused == ArticleOutcome::Duplicate) {
            // The request that was cut off reached the target.
            LogLine(Pane::Info, QStringLiteral("状态：目标网站已有本文，上次发布已完成，记为已发布"));
            if (!recordPublished(file))
                return false;
            m_display.setBusyCursor(false);
            LogLine(Pane::Info, timeText() + QStringLiteral("\r\n状态：文章处理结束"), LogColour::Blue);
            return true;
        }
        return fail(refused);
    }

    if (stopped())
        return abandon();
    if (const int items = m_collection.AnalyseDataItems(file); items != 0)
        return stopped() ? abandon() : fail(ArticleOutcome::DataItemsFailed, items == 2);

    if (stopped())
        return abandon();
    if (!m_publishing.DownloadAttachments(file)) {
        if (stopped())
            return abandon();
        if (!plan.forcepost)
            return failAndClean(ArticleOutcome::DownloadFailed);
        // Processing goes on, and whatever ends it writes its own outcome over this one:
        // written now it would only outlive a stop.
        file.errflag = StoredErrflag(ArticleOutcome::DownloadFailed);
    }

    if (stopped())
        return abandon();
    m_publishing.ResolvePostParameters(file);

    if (plan.postsort) {
        if (stopped())
            return abandon();
        if (!m_publishing.UploadAttachments(file))
            return stopped() ? abandon() : failAndClean(ArticleOutcome::UploadFailed);
    }
    if (stopped())
        return abandon();

    // The moment the target accepts the article it is recorded as published, so neither a
    // stop nor a failure of what follows can make it be published twice.
    // Before the request goes out the row notes that it is on its way, so that a process
    // killed (or a store lost) before the answer is recorded never leads to a second post.
    bool recordFailed = false;
    bool marked = false;
    bool markRefused = false;
    file.accepted = false;
    file.postUnanswered = false;
    file.onAccepted = [this, &recordFailed](TRDataFile& f) { recordFailed = !recordPublished(f); };
    bool handedOver = false;
    file.beforePost = [this, &marked, &markRefused, &handedOver](TRDataFile& f) {
        marked = markPostInFlight(f, &handedOver);
        markRefused = !marked;
        return marked;
    };
    const bool withReply = file.post.isreply;
    const bool published =
        withReply ? m_publishing.PublishWithReplies(file) : m_publishing.PublishArticle(file);
    if (published && !file.accepted) {
        file.accepted = true;
        file.onAccepted(file);
    }
    file.onAccepted = nullptr;
    file.beforePost = nullptr;
    if (recordFailed)
        return false;
    if (markRefused) {
        // Another process has the article now and does it all again: nothing of this
        // attempt stays, and nothing failed.
        CleanupArticleFiles(file);
        return handedOver;
    }
    if (!published) {
        if (file.accepted) // on the target, but its replies failed or were cut short
            return failAndClean(ArticleOutcome::ReplyFailed);
        if (marked && file.postUnanswered) {
            // A stop leaves the mark for the next stage, which asks the target first.
            if (stopped()) {
                LogLine(Pane::Info,
                        QStringLiteral("状态：已停止，发布请求已发出但未收到回应，下次处理时先核对"),
                        LogColour::Blue);
                return false;
            }
            recordOutcomeUnknown(file, QStringLiteral("发布请求已发出，但没有收到回应"));
            CleanupArticleFiles(file);
            return false;
        }
        if (stopped()) {
            if (marked)
                m_run.sharedWork().clearPostInFlight(file.id, previousCode);
            return abandon();
        }
        return failAndClean(withReply ? ArticleOutcome::ReplyFailed : ArticleOutcome::PublishFailed);
    }
    if (!plan.postsort) {
        // The article is on the target: an upload that fails or is cut short is recorded
        // (the article keeps its postflag). With no files to send the upload has nothing
        // a stop could cut short.
        const bool pending = file.cj.down && file.post.FTP && !file.downloadedFiles.isEmpty();
        const bool uploaded =
            m_state.stop ? !pending : m_publishing.UploadAttachments(file) && !(m_state.stop && pending);
        if (!uploaded)
            return failAndClean(ArticleOutcome::UploadFailed);
    }

    if (file.cj.down && !file.downloadFolder.isEmpty())
        sweepTempFiles(file.downloadFolder);
    // Processes sharing the store count the plan's turn together.
    bool turnReached = false;
    if (m_state.autoMode) {
        ++m_state.turnPublishCount;
        turnReached = m_run.sharedWork().shared()
                          ? m_run.sharedWork().countTurnPublication(plan.id, plan.postnum)
                          : plan.postnum > 0 && m_state.turnPublishCount >= plan.postnum;
    }
    m_display.setBusyCursor(false);
    LogLine(Pane::Info, timeText() + QStringLiteral("\r\n状态：文章处理结束"), LogColour::Blue);
    if (turnReached) {
        m_state.planTurnOver = true;
        LogLine(Pane::Info, QStringLiteral("\r\n状态：已达到本次方案文章发布最大执行数量"));
    }
    return true;
}

} // namespace mossgrove
