/*
 * Starts Chromium as a child process with --remote-debugging-pipe and speaks the DevTools protocol
 * over two pipes: NUL-terminated JSON messages go in on the child's fd 3 and come out on its fd 4.
 * start() forks and execs the browser, finds or creates a page target and attaches to it in flat
 * mode, keeping the session id. call() sends each message with a new id and reads until the reply
 * with that id arrives, dropping events and other replies. open(), evaluate() and screenshotPng()
 * are calls inside that page session. The destructor asks the browser to close, reaps it and kills
 * it if it lingers.
 */
#include "headlesschromium.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mossgrove::test {

namespace {

// Time limit for one DevTools call, in milliseconds.
constexpr int kCallTimeoutMs = 20000;

} // namespace

QString HeadlessChromium::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

HeadlessChromium::~HeadlessChromium()
{
    // m_pid is positive only after a successful fork.
    if (m_pid > 0) {
        // A browser-level command, so it is sent without the page session.
        call(QStringLiteral("Browser.close"), {}, false);
        QElapsedTimer t;
        t.start();
        int status = 0;
        // Polls every 20 ms without blocking; after 5 s the child is killed and then waited for,
        // so it does not stay a zombie.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (t.elapsed() > 5000) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            QThread::msleep(20);
        }
    }
    if (m_toBrowser >= 0)
        ::close(m_toBrowser);
    if (m_fromBrowser >= 0)
        ::close(m_fromBrowser);
}

bool HeadlessChromium::start(QString* error)
{
    const QString path = executable();
    // An invalid profile means the temporary directory could not be created.
    if (path.isEmpty() || !m_profile.isValid()) {
        *error = QStringLiteral("chromium not found");
        return false;
    }
    int in[2], out[2]; // in: to the browser (its fd 3); out: from it (its fd 4)
    // O_CLOEXEC keeps these ends out of other exec'd programs; dup2 in the child makes copies
    // without the flag, so fds 3 and 4 survive execv.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        *error = QStringLiteral("no pipe");
        return false;
    }
    // The argument strings are built before the fork; argv points into args, so args must stay
    // alive until execv.
    std::vector<QByteArray> args{path.toLocal8Bit(),
                                 "--headless",
                                 "--no-sandbox",
                                 "--disable-gpu",
                                 "--disable-quic",
                                 "--no-first-run",
                                 "--disable-background-networking",
                                 "--disable-component-update",
                                 "--disable-sync",
                                 "--remote-debugging-pipe",
                                 "--window-size=1280,800",
                                 "--user-data-dir=" + m_profile.path().toLocal8Bit(),
                                 "about:blank"};
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec.
        dup2(in[0], 3);
        dup2(out[1], 4);
        // The browser's stdout and stderr go to /dev/null.
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the parent's exit handlers and destructors.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_toBrowser = in[1];
    m_fromBrowser = out[0];
    // The fds are stored before this check, so the destructor closes them even when the fork
    // failed.
    if (m_pid < 0) {
        *error = QStringLiteral("fork failed");
        return false;
    }
    // Non-blocking, so the read after a ready poll never blocks.
    fcntl(m_fromBrowser, F_SETFL, O_NONBLOCK);
    const QJsonArray targets =
        call(QStringLiteral("Target.getTargets"), {}, false).value(QStringLiteral("targetInfos")).toArray();
    QString target;
    // When several page targets exist, the last one listed is used.
    for (const QJsonValue& t : targets) {
        if (t.toObject().value(QStringLiteral("type")).toString() == QLatin1String("page"))
            target = t.toObject().value(QStringLiteral("targetId")).toString();
    }
    if (target.isEmpty()) {
        target = call(QStringLiteral("Target.createTarget"),
                      {{QStringLiteral("url"), QStringLiteral("about:blank")}}, false)
                     .value(QStringLiteral("targetId"))
                     .toString();
    }
    // With flatten set, page commands carry the session id inside the message instead of being
    // wrapped.
    m_session = call(QStringLiteral("Target.attachToTarget"),
                     {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}}, false)
                    .value(QStringLiteral("sessionId"))
                    .toString();
    // An empty session also covers earlier failures, since call() returns an empty object on any
    // error or timeout.
    if (m_session.isEmpty()) {
        *error = QStringLiteral("the browser did not answer over its DevTools pipe");
        return false;
    }
    return true;
}

QJsonObject HeadlessChromium::call(const QString& method, const QJsonObject& params, bool inPage)
{
    if (m_toBrowser < 0)
        return {};
    // Ids start at 1 and only ever grow, so each reply can be matched to its call.
    const int id = ++m_nextId;
    QJsonObject message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (inPage)
        message.insert(QStringLiteral("sessionId"), m_session);
    // The NUL byte ends each message on the pipe.
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
    // A short write counts as a failure.
    if (::write(m_toBrowser, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
        return {};
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kCallTimeoutMs) {
        qsizetype end;
        // Takes each whole message out of the buffer; any whose id differs, such as events or late
        // replies, is dropped.
        while ((end = m_buffer.indexOf('\0')) >= 0) {
            const QJsonObject answer = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            // A reply carrying an error has no "result", so the caller gets an empty object.
            if (answer.value(QStringLiteral("id")).toInt() == id)
                return answer.value(QStringLiteral("result")).toObject();
        }
        pollfd p{m_fromBrowser, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            char chunk[65536];
            const ssize_t n = ::read(m_fromBrowser, chunk, sizeof chunk);
            // A read of 0 is end of stream: the browser has gone.
            if (n == 0)
                return {};
            if (n > 0)
                m_buffer.append(chunk, n);
        }
        // The event loop keeps turning between polls while the call waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return {};
}

bool HeadlessChromium::open(const QString& url)
{
    // True once the navigation has started (a frame id came back); it does not wait for the page
    // to load.
    return !call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}})
                .value(QStringLiteral("frameId"))
                .toString()
                .isEmpty();
}

QJsonValue HeadlessChromium::evaluate(const QString& script)
{
    // With returnByValue the result comes back as JSON; a thrown exception gives no value, which
    // reads as undefined.
    return call(QStringLiteral("Runtime.evaluate"),
                {{QStringLiteral("expression"), script}, {QStringLiteral("returnByValue"), true}})
        .value(QStringLiteral("result"))
        .toObject()
        .value(QStringLiteral("value"));
}

QJsonValue HeadlessChromium::waitFor(const QString& script, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QJsonValue v = evaluate(script);
        // Null and undefined both mean "not yet"; any other value, even false or 0, ends the wait.
        if (!v.isNull() && !v.isUndefined())
            return v;
        QElapsedTimer pause;
        pause.start();
        // About 100 ms between tries, with events still being handled.
        while (pause.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {};
}

QByteArray HeadlessChromium::screenshotPng()
{
    // The image comes base64-encoded; a failed call gives an empty array.
    return QByteArray::fromBase64(
        call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}})
            .value(QStringLiteral("data"))
            .toString()
            .toLatin1());
}

} // namespace mossgrove::test
