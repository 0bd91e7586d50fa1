/*
 * Checks an update host for a newer product and restarter. It fetches an info text, reads
 * #key=value# fields from it, saves any announcement, and replaces the restarter when the
 * published one is newer or differs in size. It starts the restarter when the published product
 * version is above the known one. Automatic mode is off for the whole check and comes back on
 * every return. The stop flag is lowered around each network step.
 */
#include "run/update.h"

#include "base/log.h"
#include "net/download.h"
#include "net/pagefetch.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "run/restart.h"
#include "storage/inifile.h"
#include "storage/settings.h"
#include "storage/versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mossgrove {

namespace {

QString field(const QString& text, const char* key)
{
    // The lazy match takes the shortest text between "#key=" and the next '#', so a value cannot
    // itself contain '#'.
    return TrimControl(
        MatchFirstGroup(QStringLiteral("#%1=([\\s\\S]*?)#").arg(QLatin1String(key)), text, false));
}

// Downloads the published restarter beside the working one, checks it, and only then
// puts it in place: a failed download never leaves the program without a restarter.
bool refreshRestarter(NetworkContext& ctx, const QString& folder, const QString& url, qint64 size)
{
    const QDir dir(folder);
    // Any leftover from an earlier attempt is removed so the new download starts from a fresh
    // file.
    const QString staging = QStringLiteral("mvrs.download");
    QFile::remove(dir.filePath(staging));
    QByteArray address = ToNarrow(url);
    QString name = staging;
    if (DownloadFile(ctx, address, RequestOptions{}, folder, name, kNameAsProposed) != DownloadResult::Done)
        return false;
    // The path is built from name after the call, since the call receives name by reference.
    const QString downloaded = dir.filePath(name);
    const QString working = dir.filePath(QString::fromLatin1(kRestarterName));
    QFile::setPermissions(downloaded, QFile::permissions(downloaded) | QFile::ExeOwner | QFile::ExeGroup |
                                          QFile::ExeOther);
    // A wrong size or a file that reports no version is discarded, and the working restarter is
    // left as it was.
    if (QFileInfo(downloaded).size() != size || RestarterVersion(downloaded).isEmpty()) {
        QFile::remove(downloaded);
        return false;
    }
    // The working restarter is moved aside first. If the new one cannot take its place, it is
    // moved back, so a restarter is always left in place.
    const QString previous = working + QStringLiteral(".old");
    QFile::remove(previous);
    QFile::rename(working, previous);
    if (!QFile::rename(downloaded, working)) {
        QFile::rename(previous, working);
        QFile::remove(downloaded);
        return false;
    }
    QFile::remove(previous);
    return true;
}

} // namespace

QByteArray ConfiguredUpdateHost(const QString& iniPath)
{
    return IniFile(iniPath)
        .readString(QStringLiteral("product"), QStringLiteral("updatehost"))
        .trimmed()
        .toUtf8();
}

UpdateOutcome CheckForUpdate(NetworkContext& ctx, const UpdateCheck& check)
{
    RunState& run = ctx.run;
    // An update must not run while a stage is collecting.
    if (run.busy) {
        if (check.showMessage)
            check.showMessage(QStringLiteral("正在执行采集，请停止采集后更新！"));
        return UpdateOutcome::Busy;
    }
    const bool wasAuto = run.autoMode;
    run.autoMode = false;
    // The guard restores automatic mode on every return below, early ones included.
    const struct Restore
    {
        RunState& run;
        bool autoMode;
        ~Restore() { run.autoMode = autoMode; }
    } restore{run, wasAuto};

    QString text;
    if (!check.updateHost.isEmpty()) {
        // A fetch is refused while the stop flag is up, which it is whenever no stage runs.
        const bool stop = run.stop;
        run.stop = false;
        QByteArray host = check.updateHost;
        while (host.endsWith('/'))
            host.chop(1);
        text = FetchPageText(ctx, host + "/update/mv2update.inf", 2);
        run.stop = stop;
    }
    const QString productVer = field(text, "product_ver");
    const QString updaterVer = field(text, "updater_ver");
    // Thousands separators are removed, e.g. "1,234,567" becomes 1234567 before toLongLong.
    const QString updaterSize = field(text, "updater_size").remove(u',');
    const QString updaterUrl = field(text, "updater_url");
    const QString announcement = field(text, "adcontent");
    if (!announcement.isEmpty()) {
        SaveAnnouncement(check.db, announcement);
    }
    // All four fields are needed. With no update host the text stays empty, so this always reports
    // NotConnected.
    if (productVer.isEmpty() || updaterVer.isEmpty() || updaterSize.isEmpty() || updaterUrl.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("\r\n未连接到MV升级中心，升级未完成"), LogColour::Green);
        return UpdateOutcome::NotConnected;
    }

    const QString restarterFolder =
        check.restarterFolder.isEmpty() ? check.programFolder : check.restarterFolder;
    const QString working = QDir(restarterFolder).filePath(QString::fromLatin1(kRestarterName));
    const qint64 size = updaterSize.toLongLong();
    // A same-version restarter is also replaced when its size differs from the published size.
    if (CompareVersions(updaterVer, RestarterVersion(working)) > 0 || QFileInfo(working).size() != size) {
        const bool stop = run.stop;
        run.stop = false;
        const bool refreshed = refreshRestarter(ctx, restarterFolder, updaterUrl, size);
        run.stop = stop;
        if (!refreshed) {
            LogLine(Pane::Info, QStringLiteral("\r\n升级程序mvrs.exe更新失败，升级未完成"), LogColour::Green);
            return UpdateOutcome::RestarterFailed;
        }
        LogLine(Pane::Info, QStringLiteral("\r\n升级程序mvrs.exe已更新"), LogColour::Blue);
    }

    IniFile ini(QDir(check.programFolder).filePath(QString::fromLatin1(kIniFileName)));
    const int stored = ini.readInteger(QStringLiteral("product"), QStringLiteral("ver"), 0);
    int product = check.productNumber ? *check.productNumber : 0;
    // A higher number in the ini file wins. It is passed back to the caller and saved in the
    // database.
    if (product < stored) {
        product = stored;
        if (check.productNumber)
            *check.productNumber = stored;
        SaveProductNumber(check.db, stored);
    }
    // For example, a published "120" against a known 118 launches the restarter. A failed launch
    // is only logged and still returns UpdateLaunched.
    if (CompareVersions(productVer, QString::number(product)) > 0) {
        if (!LaunchRestarter(2, restarterFolder, QString::fromLatin1(kRestarterName), QStringLiteral("free"),
                             QString(), check.programArguments, check.programFolder))
            LogLine(Pane::Info, QStringLiteral("警告：无法启动升级程序"), LogColour::Red);
        return UpdateOutcome::UpdateLaunched;
    }
    return UpdateOutcome::UpToDate;
}

} // namespace mossgrove
