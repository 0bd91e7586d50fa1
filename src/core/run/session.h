#pragma once

#include "storage/database.h"
#include "storage/settings.h"

#include <QStringList>
#include <utility>

namespace mossgrove {

// What the windowed and the console program share once the start-up checks have
// passed: the one database connection, the settings, and the state kept in the ini file
// between runs. Ini problems never stop the program; they come back as warnings
// ("警告：" + message) for the work log.
class AppSession
{
public:
    AppSession(QString programFolder, QStringList arguments);

    // Opens the connection to the store (--database, else [database] url= of the ini
    // file, else mv.mdb), reads the settings and records the product in the ini file.
    bool open(QString* error);
    void close();

    QSqlDatabase db() const { return m_db.handle(); }
    ProgramSettings& settings() { return m_settings; }
    const QString& folder() const { return m_folder; }
    QString iniPath() const;

    // Automatic operation at start: the isauto setting, or an argument of its own
    // beginning with /auto (any letter case, any position).
    bool automaticStart() const;
    static bool IsAutoArgument(const QString& argument);
    // Whether an argument starts automatic operation; the argument after one of
    // valueOptions is that option's value and never counts.
    static bool HasAutoArgument(const QStringList& arguments, const QStringList& valueOptions = {});
    // The windowed program's options that take a value.
    static const QStringList& WindowValueOptions();

    // The plan that was current when an automatic run last closed; read once and emptied.
    QString takeSavedCurrentPlan();
    // Failed accesses and hours before an automatic restart (0 = off).
    std::pair<int, int> restartLimits();

    // Saves the ticked plans and the editors' last rows to the base row, and the current
    // plan to the ini file.
    void saveOnClose(const QStringList& checkedPlanIds, const QString& currentPlanId);

    // Warnings collected since the last call (ini errors and the like).
    QStringList takeWarnings();
    // Lines for the work log from before the window or the run existed (what the first
    // start of an installed program created), taken once.
    void addNotice(const QString& line) { m_notices << line; }
    QStringList takeNotices() { return std::exchange(m_notices, {}); }

    // The product number as the database holds it.
    int productNumber() const { return m_productNumber; }
    // The update check raises it when the ini file knows a newer one.
    int* productNumberSlot() { return &m_productNumber; }

private:
    void recordProduct();
    void warn(const QString& message);

    QString m_folder;
    QStringList m_arguments;
    Database m_db;
    ProgramSettings m_settings;
    QStringList m_warnings;
    QStringList m_notices;
    int m_productNumber = 0;
};

} // namespace mossgrove
