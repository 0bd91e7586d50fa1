#pragma once

// Shared pieces of the benchmark harnesses: a loopback web server that counts and
// times what it answers, a program folder with a plan for the synthetic garden site,
// child processes with their memory, and medians.

#include "storage/database.h"
#include "storage/schema.h"

#include <QByteArray>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mossgrove::bench {

using Steady = std::chrono::steady_clock;

inline double Seconds(Steady::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Resident memory of a process in MiB (VmRSS), 0 when it is gone.
inline double ResidentMiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A 24-bit BMP of w×h pixels in one colour, as pictures on the source site.
inline QByteArray MakeBmp(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    const int row = (w * 3 + 3) & ~3;
    const int size = 54 + row * h;
    QByteArray out(size, '\0');
    auto put32 = [&](int at, int v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xff);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    out[26] = 1;
    out[28] = 24;
    put32(34, row * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int at = 54 + y * row + x * 3;
            out[at] = char(b);
            out[at + 1] = char(g);
            out[at + 2] = char(r);
        }
    }
    return out;
}

// An HTTP server on 127.0.0.1 in a thread. It counts the requests of each kind and
// remembers when the first and the last one came, so each peer is timed from its first
// request to its last answer, without its start-up.
class LoopbackSite
{
public:
    LoopbackSite()
    {
        m_server.set_keep_alive_max_count(1000000);
        // Headers and body leave in separate writes; without this every answer waits
        // for the client's delayed acknowledgement (about 40 ms on Linux).
        m_server.set_tcp_nodelay(true);
        m_server.set_payload_max_length(size_t(256) << 20);
        // Anything but a success is a fault of the setup: say so.
        m_server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (res.status != 200)
                std::fprintf(stderr, "loopback site: %d for %s %s\n", res.status, req.method.c_str(),
                             req.target.c_str());
        });
        m_server.set_read_timeout(30, 0);
        m_server.set_write_timeout(30, 0);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Connections queue on the bound socket until the thread accepts them.
    }
    ~LoopbackSite()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    httplib::Server& server() { return m_server; }
    int port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
    }

    // Called at the start of every handler.
    void mark()
    {
        const auto now = Steady::now();
        std::lock_guard g(m_lock);
        if (m_requests++ == 0)
            m_first = now;
        m_last = now;
    }
    // Called at the end of every handler, so the last answer counts in full.
    void done()
    {
        std::lock_guard g(m_lock);
        m_last = Steady::now();
    }
    void reset()
    {
        std::lock_guard g(m_lock);
        m_requests = 0;
        m_first = m_last = {};
    }
    int requests() const
    {
        std::lock_guard g(m_lock);
        return m_requests;
    }
    double busySeconds() const
    {
        std::lock_guard g(m_lock);
        return m_requests ? Seconds(m_last - m_first) : 0;
    }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    mutable std::mutex m_lock;
    int m_requests = 0;
    Steady::time_point m_first, m_last;
};

inline bool Exec(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "SQL failed: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

inline int Insert(const QSqlDatabase& db, const QString& table, const QVariantMap& values)
{
    QStringList names, params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        params << u':' + it.key();
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), params.join(u',')));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec()) {
        std::fprintf(stderr, "insert into %s: %s\n", qPrintable(table), qPrintable(q.lastError().text()));
        return -1;
    }
    return q.lastInsertId().toInt();
}

// A plan for the synthetic site: one list page /list.htm whose entries lie between
// <!--list--> and <!--/list-->, one article page per entry with an <h1> title and a
// <div id="content"> body holding pictures, which are downloaded (no watermark), and a
// target with a duplicate check at /chk and the form post at /post. No delays.
inline int CreateSitePlan(const QSqlDatabase& db, const QString& folder, const LoopbackSite& source,
                          const LoopbackSite& target)
{
    Exec(db, QStringLiteral("UPDATE base SET trymax=0, readtimeout=10, delaytime=0"));
    const int cj = Insert(
        db, QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("bench")},
         {QStringLiteral("Urllist"), source.url(QStringLiteral("/list.htm"))},
         {QStringLiteral("RLlist"), QStringLiteral("<!--list--><%content%><!--/list-->")},
         {QStringLiteral("RLlisttitle"), QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>")},
         {QStringLiteral("Urlfile"), QString()},
         {QStringLiteral("sort"), 0},
         {QStringLiteral("getall"), 1},
         {QStringLiteral("len_t"), 2},
         {QStringLiteral("lentl"), 80},
         {QStringLiteral("pagesname"), QStringLiteral("文章页")},
         {QStringLiteral("pagesitem"), QStringLiteral("<@文章页@>标题\r\n正文<@/文章页@>")},
         {QStringLiteral("userpararule"),
          QStringLiteral("<@标题@><h1><%content%></h1><@/标题@>\r\n"
                         "<@正文@><div id=\"content\"><%content%></div><@/正文@>")},
         {QStringLiteral("userparaflag"),
          QStringLiteral("<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n<@正文@>0,1,0,,0,,0,1,1,0<@/正文@>")},
         {QStringLiteral("urlattr"), QStringLiteral("src")},
         {QStringLiteral("down"), 1},
         {QStringLiteral("filetype"), QStringLiteral("bmp")},
         {QStringLiteral("filedownsign"), QStringLiteral("src")},
         {QStringLiteral("accessdelay"), 0}});
    const int key = Insert(db, QStringLiteral("rule_key"),
                           {{QStringLiteral("name"), QStringLiteral("bench")},
                            {QStringLiteral("psortlevel"), 0},
                            {QStringLiteral("usenum"), 0},
                            {QStringLiteral("imgmark"), 0}});
    const int post = Insert(db, QStringLiteral("rule_post"),
                            {{QStringLiteral("name"), QStringLiteral("bench")},
                             {QStringLiteral("URLchk"), target.url(QStringLiteral("/chk?title=<%title%>"))},
                             {QStringLiteral("URLpost"), target.url(QStringLiteral("/post"))},
                             {QStringLiteral("ptitle"), QStringLiteral("title")},
                             {QStringLiteral("Len_t_s"), 0},
                             {QStringLiteral("Len_t_l"), 255},
                             {QStringLiteral("Len_c_s"), 0},
                             {QStringLiteral("len_c_l"), 100000000},
                             {QStringLiteral("pcontent"), QStringLiteral("content")},
                             {QStringLiteral("URLfile"), QStringLiteral("http://img.target/up")},
                             {QStringLiteral("ymupdir"), 1},
                             {QStringLiteral("codepage"), 1}});
    const int group = Insert(db, QStringLiteral("glist"),
                             {{QStringLiteral("g_name"), QStringLiteral("bench")},
                              {QStringLiteral("g_type"), QStringLiteral("plan")}});
    return Insert(db, QStringLiteral("plan"),
                  {{QStringLiteral("name"), QStringLiteral("bench")},
                   {QStringLiteral("g_id"), group},
                   {QStringLiteral("rulecj"), cj},
                   {QStringLiteral("rulemg"), key},
                   {QStringLiteral("rulepost"), post},
                   {QStringLiteral("chkmode"), 0},
                   {QStringLiteral("selfchk"), 0},
                   {QStringLiteral("plandelay"), 0},
                   {QStringLiteral("filepath"), QDir(folder).filePath(QStringLiteral("dl"))},
                   {QStringLiteral("ymdir"), 1},
                   {QStringLiteral("prename"), QStringLiteral("p")},
                   {QStringLiteral("deldownfile"), 1}});
}

// A child process; its stdout and stderr go to a file.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const std::string& logPath,
          const std::vector<std::string>& env = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    pid_t pid() const { return m_pid; }
    // Waits at most timeoutSeconds (then kills it); the exit code, or -1.
    int wait(int timeoutSeconds)
    {
        if (m_pid <= 0)
            return -1;
        const auto end = Steady::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        rusage usage{};
        for (;;) {
            const pid_t r = wait4(m_pid, &status, WNOHANG, &usage);
            if (r == m_pid)
                break;
            if (r < 0)
                return -1;
            if (Steady::now() > end) {
                kill(m_pid, SIGKILL);
                wait4(m_pid, &status, 0, &usage);
                record(usage);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        record(usage);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    double peakMiB() const { return m_peakMiB; }
    // User + system time the process used, start-up included.
    double cpuSeconds() const { return m_cpuSeconds; }

private:
    void record(const rusage& usage)
    {
        m_peakMiB = double(usage.ru_maxrss) / 1024.0;
        m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    pid_t m_pid = -1;
    double m_peakMiB = 0;
    double m_cpuSeconds = 0;
};

} // namespace mossgrove::bench
