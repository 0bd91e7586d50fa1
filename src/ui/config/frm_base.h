#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>

class QCheckBox;
class QDataWidgetMapper;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSqlTableModel;

namespace mossgrove {

class RadioChoice;
class RunState;
struct ProgramSettings;

// The settings window: the base row (network, proxy, timing, translation patterns,
// start-up behaviour) edited through a table model bound to the controls, plus the
// automatic-restart limits of the ini file and start at logon.
class Tfrm_base : public QDialog
{
    Q_OBJECT
public:
    // runState, when given, takes the new restart limits at once; programPath is what
    // start at logon starts (this program by default).
    Tfrm_base(QSqlDatabase db, ProgramSettings& settings, RunState* runState, QWidget* parent = nullptr,
              QString programPath = {});

    // Replaces the embedded-browser probe behind "获取本机UserAgent".
    void setUserAgentProbe(std::function<QString()> probe) { m_probe = std::move(probe); }

    void done(int result) override;
    // Escape, the close box and 取消: with unsaved edits, asks 保存 / 放弃 / 取消 first.
    void reject() override;

private:
    QWidget* buildLeft();
    QWidget* buildRight();
    void map(QWidget* widget, const char* column);
    void showRow();
    void updateProxyFields();
    void fetchUserAgent();
    void save();
    // What every control shows, to tell whether anything was edited since it was read.
    QStringList shownValues() const;

    QSqlDatabase m_db;
    ProgramSettings& m_settings;
    RunState* m_runState;
    QString m_programPath;
    std::function<QString()> m_probe;

    QSqlTableModel* m_model;
    QDataWidgetMapper* m_mapper;
    QPlainTextEdit* m_userAgent = nullptr;
    RadioChoice* m_proxyKind = nullptr;
    QList<QWidget*> m_proxyFields;
    QSpinBox* m_delay = nullptr;
    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_retries = nullptr;
    QSpinBox* m_accerr = nullptr;
    QSpinBox* m_reboot = nullptr;
    QCheckBox* m_loginRun = nullptr;
    QStringList m_savedValues; // shownValues() as last read or saved
};

} // namespace mossgrove
