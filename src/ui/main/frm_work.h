#pragma once

#include "engine/stagesteps.h"
#include "main/panelogsink.h"
#include "run/restart.h"
#include "run/runview.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QLabel;
class QPushButton;

namespace mossgrove {

class AppSession;
struct CollectionEditorContext;
class Clock;
class InfoTabs;
class PlanTree;
class RunParts;
class RunController;
class WorkList;
class WorkListModel;
class WorkStatusBar;
class WorkTray;

// What the main window runs on; tests replace the clock and the engine's steps.
struct WorkWindowOptions
{
    Clock* clock = nullptr;                // the system clock when null
    CollectionSteps* collection = nullptr; // the engine's steps when null
    PublishingSteps* publishing = nullptr; // the engine's steps when null
};

// The main window: the plan tree and the run buttons on the left, the current plan's
// unprocessed articles and the information panes on the right, the network state in
// the status bar. It is the run's plan choice and display; the run itself lives in
// RunController.
class TFrm_work : public QMainWindow, public PlanChoice, public RunDisplay
{
    Q_OBJECT
public:
    explicit TFrm_work(AppSession& session, WorkWindowOptions options = {}, QWidget* parent = nullptr);
    ~TFrm_work() override;

    RunController& controller() { return *m_controller; }
    PlanTree* planTree() const { return m_tree; }
    WorkList* workList() const { return m_workList; }
    WorkListModel* workModel() const { return m_model; }
    InfoTabs* infoTabs() const { return m_tabs; }
    WorkStatusBar* workStatusBar() const { return m_statusBar; }
    const QString& applicationTitle() const { return m_applicationTitle; }

    // Shows the window, or only the tray icon when the settings ask to start minimised.
    void showAtStart();
    // Closing has finished: the run has unwound and the state is saved.
    bool closingDone() const { return m_closed; }
    // An automatic restart asked for the restarter; read after the event loop has ended.
    const RestartRequest& restartRequest() const { return m_restart; }

    // PlanChoice
    QStringList planIds() const override;
    bool isPlanChecked(const QString& planId) const override;
    void setPlanChecked(const QString& planId, bool checked) override;
    QString selectedPlanId() const override;
    void selectFirstNode() override;
    bool timerPaused() const override;

    // RunDisplay
    void showCurrentPlan(const QString& planId) override;
    void refreshWorkList(const QString& planId) override;
    void setWorkListEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    void setButtons(const ButtonStates& states) override;
    void setAutoMark(bool on) override;
    void showWorkLogOnce() override;
    void showWorkLog() override;
    void clearCodePanes() override;
    void setTitles(const QString& applicationTitle, const QString& caption, const QString& trayHint) override;
    void showWatchdog(int seconds) override;
    void resetProgress() override;
    void showMessage(const QString& text) override;
    void requestClose() override;

signals:
    // Emitted once closing has finished; the event loop may end.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

    // How a menu item that opens a window is guarded: configuration and list windows need
    // the lock password; all but the about window are refused while a stage runs.
    enum class WindowAccess
    {
        Locked,
        WhenIdle,
        AnyTime
    };
    // Runs open() under the modal guard, after the busy and lock checks; false when refused.
    bool openGuarded(WindowAccess access, const std::function<void()>& open);

private:
    QAction* addWindowItem(QMenu* menu, const QString& text, WindowAccess access, std::function<void()> open);
    void openPlanEditor();
    CollectionEditorContext collectionEditorContext();
    // Returns the rule selected when the editor closed.
    QString openKeyEditor(QWidget* parent);
    QString openPostEditor(); // the rule selected when it closed
    QWidget* buildControlPanel();
    void buildMenus();
    void connectRun();
    void checkForUpdate();
    void startUp(WorkWindowOptions options);
    void finishClose();
    void restoreFromTray();
    void logWarnings(const QStringList& warnings);

    AppSession& m_session;
    std::unique_ptr<RunParts> m_run;
    RunController* m_controller = nullptr; // m_run's
    PaneLogSink m_logSink;

    PlanTree* m_tree = nullptr;
    WorkListModel* m_model = nullptr;
    WorkList* m_workList = nullptr;
    InfoTabs* m_tabs = nullptr;
    WorkStatusBar* m_statusBar = nullptr;
    WorkTray* m_tray = nullptr;
    QWidget* m_controlPanel = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_list = nullptr;
    QPushButton* m_article = nullptr;
    QCheckBox* m_pauseTimer = nullptr;
    QLabel* m_timeout = nullptr;

    QString m_applicationTitle = QStringLiteral("Mossgrove2");
    bool m_closing = false;
    bool m_closed = false;
    RestartRequest m_restart;
};

} // namespace mossgrove
