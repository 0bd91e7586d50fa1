/*
 * Keeps one session's store connection, settings and the ini-backed state between runs. open()
 * must succeed first: it connects, loads settings, reads the product number, records the product
 * in the ini file and checks the folder's permissions. Each ini or permission problem becomes a
 * prefixed warning in m_warnings, which takeWarnings() drains.
 */
#include "run/session.h"

#include "storage/inifile.h"
#include "storage/ownerfiles.h"
#include "storage/storeaddress.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

namespace mossgrove {

AppSession::AppSession(QString programFolder, QStringList arguments)
    : m_folder(std::move(programFolder)), m_arguments(std::move(arguments))
{
}

QString AppSession::iniPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kIniFileName));
}

bool AppSession::open(QString* error)
{
    // On failure nothing else is read, so the settings and product number keep their defaults.
    if (!m_db.open(ResolveStoreAddress(m_folder, m_arguments), error))
        return false;
    LoadBaseSettings(db(), m_settings);
    PrepareLocalSettings(db(), m_settings, m_folder);
    ReadProductNumber(db(), &m_productNumber);
    recordProduct();
    const QString store = m_db.path();
    // The store's path is passed only for a local file; for a server address the check gets an
    // empty path.
    if (const QString w = ReadableByOthersWarning(m_folder, IsServerAddress(store) ? QString() : store);
        !w.isEmpty())
        warn(w);
    return true;
}

void AppSession::close()
{
    m_db.close();
}

void AppSession::warn(const QString& message)
{
    m_warnings << QStringLiteral("警告：") + message;
}

QStringList AppSession::takeWarnings()
{
    QStringList out;
    // Swapping hands the list over and leaves it empty, so each warning is returned once.
    out.swap(m_warnings);
    return out;
}

void AppSession::recordProduct()
{
    IniFile ini(iniPath());
    QString error;
    if (ini.loadError(&error)) {
        warn(error);
        return;
    }
    const QString product = QStringLiteral("product");
    // The && stops at the first failed write, so error holds that failure's message.
    bool ok = ini.writeString(product, QStringLiteral("type"), QStringLiteral("free"), &error) &&
              ini.writeString(product, QStringLiteral("softname"), QFileInfo(m_arguments.value(0)).fileName(),
                              &error);
    if (ok) {
        const int stored = ini.readInteger(product, QStringLiteral("ver"), 0);
        // The larger number wins: database 3 and ini 5 saves 5 to the database, adopting it only
        // if that save works; database 5 and ini 3 writes 5 to the ini file.
        if (m_productNumber < stored) {
            if (SaveProductNumber(db(), stored))
                m_productNumber = stored;
        } else {
            ok = ini.writeInteger(product, QStringLiteral("ver"), m_productNumber, &error);
        }
    }
    if (!ok)
        warn(error);
}

bool AppSession::IsAutoArgument(const QString& argument)
{
    // A case-blind prefix test: "/AUTO" and "/autostart" both count.
    return argument.toLower().startsWith(QLatin1String("/auto"));
}

bool AppSession::HasAutoArgument(const QStringList& arguments, const QStringList& valueOptions)
{
    bool optionsEnded = false;
    // Example: {"--folder", "/auto"} gives false, as the value is skipped; {"--", "--folder",
    // "/auto"} gives true, as options end at "--".
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && valueOptions.contains(a)) {
            // When a value option comes last, this steps past the end and the loop stops.
            ++i; // the option's value, whatever it looks like
        } else if (IsAutoArgument(a)) {
            return true;
        }
    }
    return false;
}

const QStringList& AppSession::WindowValueOptions()
{
    static const QStringList options{QStringLiteral("--folder"), QStringLiteral("--database"),
                                     QStringLiteral("--screenshot"), QStringLiteral("--screenshot-tab"),
                                     QStringLiteral("--screenshot-after")};
    return options;
}

bool AppSession::automaticStart() const
{
    // mid(1) drops argument 0, the program path.
    return m_settings.base.isauto || HasAutoArgument(m_arguments.mid(1), WindowValueOptions());
}

QString AppSession::takeSavedCurrentPlan()
{
    IniFile ini(iniPath());
    const QString id = ini.readString(QStringLiteral("base"), QStringLiteral("curplanid"));
    QString error;
    // Emptied at once so a later start does not reuse it; a failed write only warns.
    if (!ini.writeString(QStringLiteral("base"), QStringLiteral("curplanid"), QString(), &error))
        warn(error);
    return id.trimmed();
}

std::pair<int, int> AppSession::restartLimits()
{
    IniFile ini(iniPath());
    QString error;
    if (ini.loadError(&error))
        warn(error);
    // Absent keys read as 0, meaning that limit is off.
    return {ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0),
            ini.readInteger(QStringLiteral("base"), QStringLiteral("reboot"), 0)};
}

void AppSession::saveOnClose(const QStringList& checkedPlanIds, const QString& currentPlanId)
{
    QString recplansel;
    // Each id gets a leading comma: {"3", "7"} becomes ",3,7"; no plans gives an empty string.
    for (const QString& id : checkedPlanIds)
        recplansel += u',' + id;
    const TRDATABASE& b = m_settings.base;
    SaveSelections(db(), b, recplansel); // a failure here only loses the ticks; closing goes on
    // The in-memory copy changes even when saving failed.
    m_settings.base.recplansel = recplansel;

    IniFile ini(iniPath());
    QString error;
    if (!ini.writeString(QStringLiteral("base"), QStringLiteral("curplanid"), currentPlanId, &error))
        warn(error);
}

} // namespace mossgrove
