#pragma once

#include "base/log.h"

#include <QTabWidget>

class QTextBrowser;
class QToolButton;

namespace mossgrove {

class LogPane;

// The information area below the article list: the welcome page, the work log and the
// four panes that show what each step fetched, found, sent and got back.
class InfoTabs : public QTabWidget
{
    Q_OBJECT
public:
    InfoTabs(const QString& programFolder, QWidget* parent = nullptr);

    LogPane* pane(Pane pane) const;
    QTextBrowser* welcome() const { return m_welcome; }

    // Switches from the welcome page to the work log the first time a run starts;
    // later calls leave the user's choice of tab alone.
    void showWorkLogOnce();
    // Switches to the work log whatever tab is showing: its latest lines explain a refusal.
    void showWorkLog();
    // Empties the source, analysis and post panes before a new stage.
    void clearCodePanes();

signals:
    // The return-information pane was written to this file for a browser.
    void resultExported(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeResultPage();
    void placeExportButton();
    void exportResult();

    QString m_folder;
    QTextBrowser* m_welcome = nullptr;
    LogPane* m_info = nullptr;
    LogPane* m_code = nullptr;
    LogPane* m_analysis = nullptr;
    LogPane* m_post = nullptr;
    LogPane* m_result = nullptr;
    QWidget* m_resultPage = nullptr;
    QToolButton* m_export = nullptr;
    bool m_workLogShown = false;
};

} // namespace mossgrove
