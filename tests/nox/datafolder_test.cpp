// The console front end installed outside a program folder keeps its data in the user's
// data folder; a copy beside its database stays portable.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Finished
{
    int code = -1;
    QString output;
};

Finished run(const QString& program, const QStringList& arguments, const QString& xdgDataHome)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Finished f;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.output = QString::fromUtf8(p.readAll());
    return f;
}

// The program finds its folder through /proc/self/exe, which resolves symlinks: the copy
// must be a file of its own (a hard link where the file system allows).
QString installCopy(const QString& binFolder)
{
    const QString target = QDir(binFolder).filePath(QStringLiteral("mossgrove-nox"));
    const QString built = QStringLiteral(MOSSGROVE_NOX);
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::copy(built, target);
    return target;
}

} // namespace

TEST(ConsoleDataFolder, InstalledCopyStartsOnUserDataAndPortableCopyOnItsOwn)
{
    QTemporaryDir work;
    const QDir root(work.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("xdg")));
    const QString nox = installCopy(root.filePath(QStringLiteral("bin")));
    ASSERT_TRUE(QFileInfo(nox).isExecutable());
    const QString xdg = root.filePath(QStringLiteral("xdg"));
    const QString data = QDir(xdg).filePath(QStringLiteral("Mossgrove"));

    Finished first = run(nox, {}, xdg);
    ASSERT_EQ(first.code, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("提示：首次启动"))) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("启动检查通过（%1）").arg(data)))
        << first.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("mv.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("bin/mv.mdb"))));

    const Finished second = run(nox, {}, xdg);
    ASSERT_EQ(second.code, 0) << second.output.toStdString();
    EXPECT_FALSE(second.output.contains(QStringLiteral("首次启动"))) << second.output.toStdString();

    // A database beside the program makes it a portable copy again; --folder still wins.
    ASSERT_EQ(
        run(nox, {QStringLiteral("--create-database"), root.filePath(QStringLiteral("bin/mv.mdb"))}, xdg)
            .code,
        0);
    const Finished portable = run(nox, {}, xdg);
    ASSERT_EQ(portable.code, 0) << portable.output.toStdString();
    EXPECT_TRUE(portable.output.contains(
        QStringLiteral("启动检查通过（%1）").arg(root.filePath(QStringLiteral("bin")))))
        << portable.output.toStdString();
    const Finished chosen = run(nox, {QStringLiteral("--folder"), data}, xdg);
    EXPECT_TRUE(chosen.output.contains(QStringLiteral("启动检查通过（%1）").arg(data)))
        << chosen.output.toStdString();
}
