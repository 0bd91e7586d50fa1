#pragma once

// A real WordPress for the publishing tests: Debian's WordPress on PHP's built-in web
// server and a MariaDB server of its own, both on free loopback ports in a temporary
// folder, installed through WordPress's own installer with Mossgrove's receiving
// interface in the site root. Everything is stopped and removed when the object goes,
// and by a watcher when the test process dies first.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace e2e {

class WordPressSite
{
public:
    // The secret key the interface is set up with.
    static constexpr const char* kKey = "loopback-test-key-7f3a";

    WordPressSite();
    ~WordPressSite();
    WordPressSite(const WordPressSite&) = delete;
    WordPressSite& operator=(const WordPressSite&) = delete;

    bool ready() const { return m_ready; }
    QString problem() const { return m_problem; }
    // The programs the site needs, or what is missing (for a skip message).
    static QString Missing();

    // http://127.0.0.1:PORT without a trailing slash.
    QString url() const;
    QString interfaceUrl() const { return url() + QStringLiteral("/mossgrove-wp.php"); }
    QString root() const { return m_dir + QStringLiteral("/site"); }

    // Every post as WordPress's own functions report it (terms, custom fields, featured
    // image, attached media, comments); empty on failure, with problem() set.
    QJsonArray posts();

private:
    bool startDatabase();
    bool prepareSite();
    bool php(const QStringList& arguments, QString* output);
    void watchOverServers();

    QString m_dir;
    int m_dbPort = 0;
    int m_webPort = 0;
    bool m_ready = false;
    QString m_problem;
    std::unique_ptr<QProcess> m_database;
    std::unique_ptr<QProcess> m_web;
};

} // namespace e2e
