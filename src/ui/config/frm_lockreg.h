#pragma once

#include <QDialog>
#include <QSqlDatabase>

class QLineEdit;
class QStackedWidget;

namespace mossgrove {

struct ProgramSettings;

// The lock window: sets or clears the configuration-lock password, or, while a lock is
// set, lets the account holder of the base row reset it.
class Tfrm_lockreg : public QDialog
{
    Q_OBJECT
public:
    Tfrm_lockreg(QSqlDatabase db, ProgramSettings& settings, QWidget* parent = nullptr);

    // Whether the set panel (rather than the reset panel) is showing.
    bool showsSetPanel() const;

private:
    QWidget* buildSetPanel();
    QWidget* buildResetPanel();
    QLineEdit* passwordBox(const char* name, QWidget* parent);
    void setPassword();
    void resetPassword();

    QSqlDatabase m_db;
    ProgramSettings& m_settings;
    QStackedWidget* m_pages;
    QWidget* m_setPanel = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_userPassword = nullptr;
};

} // namespace mossgrove
