/*
 * Builds the main work window: the plan tree and run buttons on the left, the work list above the
 * information tabs on the right, and the menus that open the settings and rule editors. startUp
 * builds the run and its controller, with this window serving as plan choice and run display, then
 * wires buttons, tree and tray to the controller. Every menu window opens through openGuarded,
 * which refuses it during a run or while locked. Closing takes two steps: the first close asks the
 * controller to shut down, and finishClose saves state and closes again once the stage has
 * unwound.
 */
#include "main/frm_work.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/product.h"
#include "config/confirmunlock.h"
#include "config/frm_about.h"
#include "config/frm_base.h"
#include "config/frm_clist.h"
#include "config/frm_io.h"
#include "config/frm_list.h"
#include "config/frm_lockreg.h"
#include "config/frm_plan.h"
#include "config/frm_pz_cj.h"
#include "config/frm_pz_mg.h"
#include "config/frm_pz_post.h"
#include "config/prompts.h"
#include "config/wizard.h"
#include "main/appicon.h"
#include "main/infotabs.h"
#include "main/logpane.h"
#include "main/plantree.h"
#include "main/windowplacement.h"
#include "main/worklist.h"
#include "main/worklistmodel.h"
#include "main/workstatusbar.h"
#include "main/worktray.h"
#include "manual/manualwindow.h"
#include "net/httpclient.h"
#include "run/restart.h"
#include "run/runcontroller.h"
#include "run/runsetup.h"
#include "run/session.h"
#include "run/update.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Read once, as the program starts, and used as the caption of the window and its message boxes.
const QString kCaption = ProductCaption();
// The layout's intended size, given to RestoreWindowPlacement.
const QSize kDesignedSize(1000, 680);

} // namespace

// m_controller is only set in startUp at the end, so handlers that use it work only once
// construction is complete.
TFrm_work::TFrm_work(AppSession& session, WorkWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("Frm_work"));
    setWindowTitle(kCaption);
    setWindowIcon(AppIcon());

    // The panes exist before anything can log.
    m_tabs = new InfoTabs(m_session.folder(), this);
    // Each of the five log panes is taken from the tabs and given to the sink before it is
    // installed.
    for (Pane pane : {Pane::Info, Pane::Code, Pane::Analysis, Pane::Post, Pane::Result})
        m_logSink.setPane(pane, m_tabs->pane(pane));
    InstallLogSink(&m_logSink);

    m_tree = new PlanTree(this);
    m_model = new WorkListModel(m_session.db(), this);
    m_workList = new WorkList(m_model, this);

    m_controlPanel = new QWidget(this);
    m_controlPanel->setObjectName(QStringLiteral("Pancontrol"));
    auto* left = new QVBoxLayout(m_controlPanel);
    left->setContentsMargins(4, 4, 2, 4);
    left->addWidget(m_tree, 1);
    left->addWidget(buildControlPanel());

    auto* right = new QSplitter(Qt::Vertical, this);
    right->setObjectName(QStringLiteral("SizePanel1"));
    right->addWidget(m_workList);
    right->addWidget(m_tabs);
    // The work list and the information tabs share the height two to three.
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 3);
    // Neither pane can be dragged shut.
    right->setChildrenCollapsible(false);
    m_workList->setMinimumHeight(50); // the information area never comes closer to the top

    auto* central = new QSplitter(Qt::Horizontal, this);
    central->addWidget(m_controlPanel);
    central->addWidget(right);
    central->setStretchFactor(1, 1);
    central->setChildrenCollapsible(false);
    // The starting split adds up to the designed width of 1000.
    central->setSizes({230, 770});
    setCentralWidget(central);

    m_statusBar = new WorkStatusBar(m_controlPanel, this);
    setStatusBar(m_statusBar);
    InstallStatusSink(m_statusBar);

    m_tray = new WorkTray(AppIcon(), this);
    buildMenus();
    startUp(options);
}

// Teardown reverses startUp: the controller pointer is dropped before the run that owns it is
// reset, the log sink is removed only if it is still this window's, and the rule-file folder
// memory gets an empty path.
TFrm_work::~TFrm_work()
{
    m_controller = nullptr;
    m_run.reset();
    if (InstalledLogSink() == &m_logSink)
        InstallLogSink(nullptr);
    InstallStatusSink(nullptr);
    RememberRuleFileFoldersIn(QString());
}

QWidget* TFrm_work::buildControlPanel()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setSpacing(4);
    m_start = new QPushButton(QStringLiteral("开始"), panel);
    m_start->setObjectName(QStringLiteral("Btn_auto"));
    m_stop = new QPushButton(QStringLiteral("停止"), panel);
    m_stop->setObjectName(QStringLiteral("Btn_stop"));
    m_stop->setEnabled(false);
    m_list = new QPushButton(QStringLiteral("采集目录"), panel);
    m_list->setObjectName(QStringLiteral("Btn_dol"));
    m_article = new QPushButton(QStringLiteral("处理文章"), panel);
    m_article->setObjectName(QStringLiteral("btn_dof"));
    m_pauseTimer = new QCheckBox(QStringLiteral("暂停定时"), panel);
    m_pauseTimer->setObjectName(QStringLiteral("pausetimer"));
    m_pauseTimer->setToolTip(QStringLiteral("暂停按时间段自动启用和停用方案"));
    m_timeout = new QLabel(QStringLiteral("0"), panel);
    m_timeout->setObjectName(QStringLiteral("Ltimeout"));
    m_timeout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_timeout->setToolTip(QStringLiteral("网络无响应的秒数"));
    grid->addWidget(m_start, 0, 0);
    grid->addWidget(m_stop, 0, 1);
    grid->addWidget(m_list, 1, 0);
    grid->addWidget(m_article, 1, 1);
    grid->addWidget(m_pauseTimer, 2, 0);
    grid->addWidget(m_timeout, 2, 1);
    return panel;
}

void TFrm_work::buildMenus()
{
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统"));
    addWindowItem(system, QStringLiteral("基本设置"), WindowAccess::Locked, [this] {
        Tfrm_base window(m_session.db(), m_session.settings(), &m_controller->state(), this);
        window.exec();
    });
    const auto openLockWindow = [this] {
        Tfrm_lockreg window(m_session.db(), m_session.settings(), this);
        window.exec();
    };
    addWindowItem(system, QStringLiteral("锁定设置"), WindowAccess::Locked, openLockWindow);
    // Locking goes past openGuarded unless no password is set; the password is checked again
    // afterwards because the lock window may close without one.
    connect(system->addAction(QStringLiteral("锁定")), &QAction::triggered, this, [this, openLockWindow] {
        ProgramSettings& settings = m_session.settings();
        // Without a password there is nothing to lock with: the lock window comes first.
        if (settings.base.lockpwd.trimmed().isEmpty())
            openGuarded(WindowAccess::Locked, openLockWindow);
        if (settings.base.lockpwd.trimmed().isEmpty())
            return;
        settings.configLocked = true;
        UiPrompts().transientMessage(this, kCaption, QStringLiteral("软件配置窗口已经锁定"), 3);
    });
    system->addSeparator();
    connect(system->addAction(QStringLiteral("退出")), &QAction::triggered, this, &QWidget::close);

    QMenu* config = menuBar()->addMenu(QStringLiteral("配置"));
    addWindowItem(config, QStringLiteral("制订方案"), WindowAccess::Locked, [this] { openPlanEditor(); });
    config->addSeparator();
    addWindowItem(config, QStringLiteral("采集配置"), WindowAccess::Locked,
                  [this] { OpenCollectionRuleEditor(this, collectionEditorContext()); });
    addWindowItem(config, QStringLiteral("新建规则向导"), WindowAccess::Locked, [this] {
        OpenRuleWizardThenEditor(this, collectionEditorContext(), [this] {
            m_tree->reloadKeepingTicks(m_session.db());
            m_tree->showCurrentPlan(m_controller->state().currentPlanId);
        });
    });
    addWindowItem(config, QStringLiteral("中间配置"), WindowAccess::Locked, [this] { openKeyEditor(this); });
    addWindowItem(config, QStringLiteral("发布配置"), WindowAccess::Locked, [this] { openPostEditor(); });

    QMenu* articles = menuBar()->addMenu(QStringLiteral("文章"));
    // The list windows change table list under the main window's work query: it is closed
    // while they show and read again afterwards.
    const auto reopenWork = [this] { m_model->reopen(m_model->planId()); };
    addWindowItem(articles, QStringLiteral("未发布文章"), WindowAccess::Locked, [this, reopenWork] {
        m_model->clear();
        TFrm_list window(m_session.db(), reopenWork, this);
        window.exec();
    });
    addWindowItem(articles, QStringLiteral("已发布文章"), WindowAccess::Locked, [this, reopenWork] {
        m_model->clear();
        TFrm_clist window(m_session.db(), reopenWork, this);
        window.exec();
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    // The manual is built in, so help is at hand on any folder and with no network.
    connect(help->addAction(QStringLiteral("帮助中心")), &QAction::triggered, this,
            [this] { ShowManual(this); });
    // The service site is the update host of the ini file ([product] updatehost); without
    // one the change log cannot be offered.
    const QByteArray host = ConfiguredUpdateHost(m_session.iniPath());
    QAction* changes = help->addAction(QStringLiteral("更新日志"));
    changes->setEnabled(!host.isEmpty());
    connect(changes, &QAction::triggered, this,
            [host] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(host + "/product/updatelog.asp"))); });
    help->addSeparator();
    connect(help->addAction(QStringLiteral("检查更新")), &QAction::triggered, this,
            &TFrm_work::checkForUpdate);
    addWindowItem(help, QStringLiteral("关于 MV"), WindowAccess::AnyTime, [this] {
        TFrm_about window(this);
        window.exec();
    });
}

// Each item made here opens its window only through openGuarded with the given access; the action
// is returned to the caller.
QAction* TFrm_work::addWindowItem(QMenu* menu, const QString& text, WindowAccess access,
                                  std::function<void()> open)
{
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this,
            [this, access, open = std::move(open)] { openGuarded(access, open); });
    return action;
}

// Returns true only when open ran. The guard is set before the checks, and the Clear object resets
// it on every return after that, an exception from open included. AnyTime skips both checks; any
// other access is refused while a run is busy, checked before the unlock prompt so no password is
// asked for during a run, and Locked also needs ConfirmUnlock to pass.
bool TFrm_work::openGuarded(WindowAccess access, const std::function<void()>& open)
{
    RunState& state = m_controller->state();
    // Choosing an item while a window is already up (through the tray, a shortcut) only
    // clears the guard.
    if (state.modalGuard) {
        state.modalGuard = false;
        return false;
    }
    state.modalGuard = true;
    struct Clear
    {
        RunState& s;
        ~Clear() { s.modalGuard = false; }
    } clear{state};
    if (access != WindowAccess::AnyTime && state.busy) {
        showMessage(QStringLiteral("正在执行采集，请停止后使用本项！"));
        return false;
    }
    if (access == WindowAccess::Locked && !ConfirmUnlock(this, m_session.settings()))
        return false;
    open();
    return true;
}

// The editor gets callbacks to reload the plan tree and reopen the work list, and one rule editor
// per group kind; capturing editor by reference holds because exec returns before this function
// does. If initialise fails nothing shows.
void TFrm_work::openPlanEditor()
{
    PlanEditorContext context;
    context.db = m_session.db();
    context.settings = &m_session.settings();
    context.run = &m_controller->state();
    context.reloadPlanTree = [this] {
        m_tree->reloadKeepingTicks(m_session.db());
        m_tree->showCurrentPlan(m_controller->state().currentPlanId);
    };
    context.reopenWorkQuery = [this](const QString& planId) { m_model->reopen(planId); };
    TFrm_plan editor(std::move(context), this);
    editor.setRuleEditor(GroupKind::Cj, [this, &editor](const QString&) {
        return OpenCollectionRuleEditor(&editor, collectionEditorContext());
    });
    editor.setRuleEditor(GroupKind::Key, [this, &editor](const QString&) { return openKeyEditor(&editor); });
    // The post editor ignores the rule passed in and picks its own parent.
    editor.setRuleEditor(GroupKind::Post, [this](const QString&) { return openPostEditor(); });
    if (editor.initialise())
        editor.exec();
}

// The current plan id is read when the editor calls for it, not when the context is built.
CollectionEditorContext TFrm_work::collectionEditorContext()
{
    return {m_session.db(), &m_session.settings(), m_session.folder(),
            [this] { return m_controller->state().currentPlanId; },
            [this](const QString& planId) { m_model->reopen(planId); }};
}

// Returns the rule the editor was closed on, or an empty string when initialise fails.
QString TFrm_work::openKeyEditor(QWidget* parent)
{
    MgEditorContext context;
    context.db = m_session.db();
    context.settings = &m_session.settings();
    context.run = &m_controller->state();
    context.reopenWorkQuery = [this](const QString& planId) { m_model->reopen(planId); };
    TFrm_pz_mg editor(std::move(context), parent);
    if (!editor.initialise())
        return {};
    editor.exec();
    return editor.closedOnRule();
}

// Returns the selected rule, or empty when initialise fails. With no current plan the work list is
// reopened on plan id 0. Opened from inside another modal window, such as the plan editor, it is
// parented to that window.
QString TFrm_work::openPostEditor()
{
    PostEditorContext context;
    context.db = m_session.db();
    context.settings = &m_session.settings();
    context.reopenWorkQuery = [this] {
        const QString current = m_controller->state().currentPlanId;
        m_model->reopen(current.isEmpty() ? QStringLiteral("0") : current);
    };
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    TFrm_pz_post editor(std::move(context), parent);
    if (!editor.initialise())
        return {};
    editor.exec();
    return editor.selectedRuleId();
}

// The work log is brought forward so the check's messages are seen. The update is looked for under
// the session's program folder, while the restarter folder is the running program's own, and the
// product number slot and restart command line go along.
void TFrm_work::checkForUpdate()
{
    m_tabs->showWorkLogOnce();
    NetworkContext ctx{m_controller->state(), m_session.settings().base};
    UpdateCheck check;
    check.programFolder = m_session.folder();
    check.restarterFolder = QCoreApplication::applicationDirPath();
    check.updateHost = ConfiguredUpdateHost(m_session.iniPath());
    check.db = m_session.db();
    check.productNumber = m_session.productNumberSlot();
    check.programArguments = RestartCommandLine();
    check.showMessage = [this](const QString& text) { showMessage(text); };
    CheckForUpdate(ctx, check);
}

// Needs m_controller, so it runs in startUp after BuildRun. Connections to run stages use the
// controller as context, so they end with it.
void TFrm_work::connectRun()
{
    RunController* run = m_controller;
    connect(m_start, &QPushButton::clicked, run, &RunController::StartAuto);
    connect(m_stop, &QPushButton::clicked, run, &RunController::Stop);
    connect(m_list, &QPushButton::clicked, run, &RunController::ManualListStage);
    connect(m_article, &QPushButton::clicked, run, [run] { run->ManualArticleStage(); });
    connect(m_workList, &WorkList::processRequested, run,
            [run](const QString& id) { run->ProcessArticle(id); });
    connect(m_tree, &PlanTree::planSelected, run, &RunController::OnPlanSelected);
    connect(m_tree, &PlanTree::planChecked, run, &RunController::OnPlanChecked);
    // Editing a plan from the tree goes through the same guard as the menu item.
    connect(m_tree, &PlanTree::editPlanRequested, this, [this](const QString& planId) {
        openGuarded(WindowAccess::Locked, [this, planId] {
            m_session.settings().base.recplan = planId.toInt(); // the editor opens on this plan
            openPlanEditor();
        });
    });

    connect(m_tray, &WorkTray::showWindowRequested, this, &TFrm_work::restoreFromTray);
    connect(m_tray, &WorkTray::autoToggled, run, &RunController::ToggleAutoFromTray);
    connect(m_tray, &WorkTray::quitRequested, this, &QWidget::close);
    connect(m_tabs, &InfoTabs::resultExported, this,
            [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

// Notices and warnings gathered before the window existed are logged first; the run is then built
// and wired, the placement restored and the tree loaded before the current plan is shown and the
// work list opened on it. The timer starts last, once everything it may touch is in place.
void TFrm_work::startUp(WorkWindowOptions options)
{
    for (const QString& notice : m_session.takeNotices())
        LogLine(Pane::Info, notice, LogColour::Blue);
    logWarnings(m_session.takeWarnings());

    RunOptions run;
    run.clock = options.clock;
    run.restart = &m_restart;
    run.trimMemory = true;
    run.collection = options.collection;
    run.publishing = options.publishing;
    m_run = BuildRun(m_session, *this, *this, run);
    m_controller = &m_run->controller();
    RememberRuleFileFoldersIn(m_session.iniPath());
    RunState& state = m_controller->state();
    // When a run ends the work list's busy state is cleared.
    state.onRunEnded = [this] { m_workList->setBusy(false); };
    connectRun();

    if (const QString warning = RestoreWindowPlacement(*this, m_session.iniPath(), kDesignedSize);
        !warning.isEmpty())
        LogLine(Pane::Info, warning, LogColour::Red);

    setWindowTitle(kCaption);
    m_tree->load(m_session.db());

    const bool automatic = m_session.automaticStart();
    if (automatic) {
        // In an automatic start the saved current plan and checked plans come back before
        // automatic operation is switched on.
        state.currentPlanId = m_session.takeSavedCurrentPlan();
        logWarnings(m_session.takeWarnings());
        m_controller->RestoreCheckedPlans(true);
        m_controller->ToggleAutoFromTray(false); // automatic operation on, as from the tray
    }
    showCurrentPlan(state.currentPlanId);
    m_model->reopen(state.currentPlanId);

    const auto [failedAccesses, hours] = m_session.restartLimits();
    state.restartFailedAccesses = failedAccesses;
    state.restartHours = hours;
    logWarnings(m_session.takeWarnings());

    m_controller->startTimer();
}

// The tray hint and start balloon show in both cases. With ismini set only the tray shows; with no
// tray available the window is minimized instead, so it can still be reached.
void TFrm_work::showAtStart()
{
    m_tray->setHint(ProductCaption());
    m_tray->showStartBalloon();
    if (m_session.settings().base.ismini) {
        if (!m_tray->available())
            showMinimized();
        return; // only the tray icon shows
    }
    show();
}

void TFrm_work::restoreFromTray()
{
    // showNormal shows the window again at its normal size, whether it was hidden for the tray or
    // minimized.
    showNormal();
    raise();
    activateWindow();
}

void TFrm_work::logWarnings(const QStringList& warnings)
{
    for (const QString& warning : warnings)
        LogLine(Pane::Info, warning, LogColour::Red);
}

void TFrm_work::closeEvent(QCloseEvent* event)
{
    // A close during shutdown is ignored; only the close that finishClose makes, after m_closed is
    // set, is accepted.
    if (m_closed) {
        event->accept();
        return;
    }
    // Closing is never refused, but it finishes only once a running stage has noticed
    // the stop and unwound: until then it still uses the connection and these widgets.
    event->ignore();
    if (m_closing)
        return;
    m_closing = true;
    // The callback is queued so finishClose runs from the event loop, not from inside Shutdown.
    m_controller->Shutdown(
        [this] { QMetaObject::invokeMethod(this, &TFrm_work::finishClose, Qt::QueuedConnection); });
}

// Saves the checked plans, current plan and window placement while the tree and controller still
// exist, then closes for real and emits closed.
void TFrm_work::finishClose()
{
    m_session.saveOnClose(m_tree->checkedPlanIds(), m_controller->state().currentPlanId);
    logWarnings(m_session.takeWarnings());
    if (const QString warning = SaveWindowPlacement(*this, m_session.iniPath()); !warning.isEmpty())
        LogLine(Pane::Info, warning, LogColour::Red);
    m_closed = true;
    m_tray->hide();
    close();
    emit closed();
}

// PlanChoice and RunDisplay

QStringList TFrm_work::planIds() const
{
    return m_tree->planIds();
}

bool TFrm_work::isPlanChecked(const QString& planId) const
{
    return m_tree->isPlanChecked(planId);
}

void TFrm_work::setPlanChecked(const QString& planId, bool checked)
{
    m_tree->setPlanChecked(planId, checked);
}

QString TFrm_work::selectedPlanId() const
{
    return m_tree->selectedPlanId();
}

void TFrm_work::selectFirstNode()
{
    m_tree->selectFirstNode();
}

void TFrm_work::showCurrentPlan(const QString& planId)
{
    m_tree->showCurrentPlan(planId);
}

void TFrm_work::refreshWorkList(const QString& planId)
{
    m_model->reopen(planId);
}

void TFrm_work::setWorkListEnabled(bool enabled)
{
    m_workList->setEnabled(enabled);
}

void TFrm_work::setBusyCursor(bool busy)
{
    m_workList->setBusy(busy);
}

void TFrm_work::setButtons(const ButtonStates& states)
{
    m_start->setEnabled(states.start);
    m_list->setEnabled(states.list);
    m_article->setEnabled(states.article);
    m_stop->setEnabled(states.stop);
}

void TFrm_work::setAutoMark(bool on)
{
    m_tray->setAutoMark(on);
}

void TFrm_work::showWorkLogOnce()
{
    m_tabs->showWorkLogOnce();
}

void TFrm_work::showWorkLog()
{
    m_tabs->showWorkLog();
}

void TFrm_work::clearCodePanes()
{
    m_tabs->clearCodePanes();
}

void TFrm_work::setTitles(const QString& applicationTitle, const QString& caption, const QString& trayHint)
{
    m_applicationTitle = applicationTitle;
    setWindowTitle(caption);
    // An empty tray hint keeps the hint shown before.
    if (!trayHint.isEmpty())
        m_tray->setHint(trayHint);
}

// Shows the seconds without network response that the run reports.
void TFrm_work::showWatchdog(int seconds)
{
    m_timeout->setText(QString::number(seconds));
}

void TFrm_work::resetProgress()
{
    m_statusBar->setProgress(0);
}

void TFrm_work::showMessage(const QString& text)
{
    QMessageBox::information(this, kCaption, text);
}

// Checked means the timed enabling and disabling of plans is paused; the run reads it through this
// call.
bool TFrm_work::timerPaused() const
{
    return m_pauseTimer->isChecked();
}

void TFrm_work::requestClose()
{
    // Asked from inside a stage: close from the event loop, through the normal path.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

} // namespace mossgrove
