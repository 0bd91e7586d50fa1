#pragma once

#include "run/startup.h"

#include <QWidget>

class QLabel;

namespace mossgrove {

// The start-up splash: a small white stay-on-top window whose one line tells what the
// program is doing while the start-up checks run.
class TFrm_start : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_start(QWidget* parent = nullptr);
    void setPanelText(const QString& text);
    QString panelText() const;

private:
    QLabel* m_panel;
};

// Start-up texts in the windowed program: the splash line and a message box.
class SplashStartupView : public StartupView
{
public:
    explicit SplashStartupView(TFrm_start& splash) : m_splash(splash) {}
    void setStatus(const QString& panelText) override;
    void showMessage(const QString& message) override;
    void wait(int ms) override;

private:
    TFrm_start& m_splash;
};

} // namespace mossgrove
