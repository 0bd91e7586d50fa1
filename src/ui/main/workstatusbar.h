#pragma once

#include "base/status.h"

#include <QStatusBar>

class QLabel;
class QProgressBar;

namespace mossgrove {

// The status bar: the network state under the control panel, the progress bar beside
// it, and a free panel at the right.
class WorkStatusBar : public QStatusBar, public StatusSink
{
    Q_OBJECT
public:
    // The state panel stays as wide as alignWith.
    explicit WorkStatusBar(QWidget* alignWith, QWidget* parent = nullptr);

    void setStatusText(const QString& text) override;
    void setProgress(int percent) override;
    QString statusText() const;
    QProgressBar* progressBar() const { return m_progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_alignWith;
    QLabel* m_state;
    QProgressBar* m_progress;
    QLabel* m_spare;
};

} // namespace mossgrove
