#pragma once

// The demo sites as the end-to-end tests start them: mossgrove-demo-site on free
// loopback ports with a fresh demo program folder.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <map>
#include <string>

namespace e2e {

inline std::string S(const QString& s)
{
    return s.toStdString();
}

inline QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The demo sites for one test; always stopped, also when an assertion fails.
class DemoSite
{
public:
    explicit DemoSite(const QString& work) : m_ready(QDir(work).filePath(QStringLiteral("ready")))
    {
        QFile::remove(m_ready);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MOSSGROVE_E2E_SITE),
                        {QStringLiteral("--folder"), QDir(work).filePath(QStringLiteral("folder")),
                         QStringLiteral("--nox"), QStringLiteral(MOSSGROVE_E2E_NOX),
                         QStringLiteral("--ready-file"), m_ready, QStringLiteral("--lifetime"),
                         QStringLiteral("110")});
    }
    ~DemoSite()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The lines of the ready file as key=value, once the sites answer; empty when they
    // never came up.
    std::map<QString, QString> waitReady(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && m_process.state() != QProcess::NotRunning) {
            if (QFileInfo::exists(m_ready)) {
                std::map<QString, QString> values;
                for (const QString& line : readAll(m_ready).split(u'\n', Qt::SkipEmptyParts))
                    values[line.section(u'=', 0, 0)] = line.section(u'=', 1);
                return values;
            }
            m_process.waitForFinished(100);
        }
        return {};
    }

private:
    QString m_ready;
    QProcess m_process;
};

} // namespace e2e
