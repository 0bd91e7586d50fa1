/*
 * Serves the web console of a run over HttpServer: screen turns away bad or unauthorised requests
 * from the line and headers alone, and handle sends page files, session and login answers, API
 * calls and the event stream. Logins are checked on a one-thread pool, and the outcome is posted
 * back to this object's thread. Log lines and state changes reach every open stream through
 * queueLine, flush and broadcast. Log lines are buffered as a JSON list and sent by a 30 ms
 * one-shot timer, while a 500 ms timer polls the state and sends it only when it changes.
 */
#include "web/webconsole.h"

#include "run/runcontroller.h"
#include "storage/settings.h"
#include "web/webrequest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace mossgrove {

namespace {

// The page sends the session's secret in this header; a page of another origin cannot
// add it to a request without asking first, and is never given leave to.
const QByteArray kSessionHeader = "X-Mossgrove-Session";
// Any stream with more than 16 MiB waiting for its reader is closed by broadcast instead of being
// written to.
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
// If nothing has been broadcast for 15 s, flush sends an SSE comment.
constexpr qint64 kHeartbeatMs = 15000;

// Nothing of the page comes from elsewhere, and nothing may run that the program did not
// ship: no inline script, no foreign origin, no frames.
const QByteArray kPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Frames one server-sent event; the data must hold no raw newline, which compact JSON never does.
QByteArray sseEvent(const QByteArray& name, const QByteArray& data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

// One log line as sent to the page: s is its sequence number and p its pane. A cleared pane
// carries x, and any other line carries colour c and text t, e.g. {"s":5,"p":…,"c":…,"t":"…"}.
QJsonObject lineJson(const WebLogLine& line)
{
    QJsonObject o{{QStringLiteral("s"), line.seq}, {QStringLiteral("p"), static_cast<int>(line.pane)}};
    if (line.clear) {
        o.insert(QStringLiteral("x"), 1);
    } else {
        o.insert(QStringLiteral("c"), CssColour(line.colour));
        o.insert(QStringLiteral("t"), line.text);
    }
    return o;
}

HttpReply json(const QJsonObject& object, int status = 200)
{
    return {status, "application/json", compact(object), {}};
}

HttpReply error(int status, const QString& text)
{
    return json({{QStringLiteral("error"), text}}, status);
}

void addSecurityHeaders(HttpReply& reply)
{
    reply.headers.emplace_back("Content-Security-Policy", kPolicy);
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("X-Frame-Options", "DENY");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    reply.headers.emplace_back("Cache-Control", "no-store");
}

// Page files and the session, login and events endpoints need no session header; the events
// endpoint is gated by its ticket in screen instead.
bool publicPath(const QString& path)
{
    return !path.startsWith(QLatin1String("/api/")) || path == QLatin1String("/api/session") ||
           path == QLatin1String("/api/login") || path == QLatin1String("/api/events");
}

} // namespace

WebConsole::WebConsole(RunController& controller, WebRunView& view, QSqlDatabase db,
                       ProgramSettings& settings, WebConsoleConfig config, QObject* parent)
    : QObject(parent), m_controller(controller), m_view(view), m_db(std::move(db)), m_settings(settings),
      m_config(std::move(config)), m_auth(m_config.passwordHash)
{
    // The callbacks below capture this, which is why the destructor clears each one.
    m_groups = LoadPlanGroups(m_db);
    m_log.onLine = [this](const WebLogLine& line) { queueLine(line); };
    // When the view clears the code panes, the log clears the same three panes, so a stream opened
    // later sees them empty.
    m_view.onCodePanesCleared = [this] {
        for (Pane pane : {Pane::Code, Pane::Analysis, Pane::Post})
            m_log.clearPane(pane);
    };
    m_view.onMessage = [this](const QString& text) {
        broadcast(sseEvent("message", compact({{QStringLiteral("text"), text}})));
    };
    // Bursts of view changes start the one-shot timer once, so one flush sends them together.
    m_view.onChanged = [this] {
        if (!m_flushTimer.isActive())
            m_flushTimer.start();
    };
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(30);
    connect(&m_flushTimer, &QTimer::timeout, this, &WebConsole::flush);
    m_stateTimer.setInterval(500);
    connect(&m_stateTimer, &QTimer::timeout, this, &WebConsole::flush);
    m_sinceSent.start();
    // One thread, so Argon2id checks run one after another and cannot use more than one core at
    // once.
    m_passwordChecks.setMaxThreadCount(1);
}

// Waiting first means no worker still holds this pointer while the object is being torn down.
WebConsole::~WebConsole()
{
    // A check still running posts its outcome to this object, which drops it once gone.
    m_passwordChecks.waitForDone();
    // The server goes next: the streams it ends still find the sessions they belong to.
    m_server.reset();
    m_view.onCodePanesCleared = nullptr;
    m_view.onMessage = nullptr;
    m_view.onChanged = nullptr;
    m_log.onLine = nullptr;
}

bool WebConsole::start(QString* error)
{
    // Without a password, listening anywhere but loopback is refused before any socket is opened.
    if (!m_config.address.isLoopback() && !m_auth.passwordRequired()) {
        *error = QStringLiteral("错误：网页控制台在本机以外的地址（%1）上监听时必须设置密码"
                                "（--web-password-file 或 --set-web-password）")
                     .arg(m_config.address.toString());
        return false;
    }
    // maxBody keeps its default, the same value screen compares Content-Length against.
    HttpServer::Limits limits;
    limits.idleTimeoutSeconds = m_config.idleTimeoutSeconds;
    limits.maxConnections = m_config.maxConnections;
    limits.maxConnectionsPerAddress = m_config.maxConnectionsPerAddress;
    auto server = std::make_unique<HttpServer>(limits);
    // Refusals made in screen carry the same security headers as handled replies.
    server->screen = [this](const HttpRequest& request) {
        std::optional<Reply> refusal = screen(request);
        if (refusal)
            addSecurityHeaders(*refusal);
        return refusal;
    };
    server->handle = [this](const std::shared_ptr<HttpExchange>& exchange) { handle(exchange); };
    QString reason;
    if (!server->listen(m_config.address, m_config.port, &reason)) {
        *error = QStringLiteral("错误：网页控制台无法在 %1 端口 %2 上监听：%3")
                     .arg(m_config.address.toString())
                     .arg(m_config.port)
                     .arg(reason);
        return false;
    }
    m_port = server->port();
    m_server = std::move(server);
    // State polling starts only once the server is listening.
    m_stateTimer.start();
    return true;
}

QUrl WebConsole::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    QHostAddress shown = m_config.address;
    if (shown == QHostAddress(QHostAddress::AnyIPv4) || shown == QHostAddress(QHostAddress::Any))
        shown = QHostAddress(QHostAddress::LocalHost);
    else if (shown == QHostAddress(QHostAddress::AnyIPv6))
        shown = QHostAddress(QHostAddress::LocalHostIPv6);
    url.setHost(shown.toString());
    url.setPort(m_port);
    url.setPath(QStringLiteral("/"));
    return url;
}

std::optional<WebConsole::Reply> WebConsole::screen(const HttpRequest& request)
{
    // Missing or repeated Host headers are refused, so the loopback check below sees exactly one
    // value.
    if (request.count("Host") != 1)
        return error(400, QStringLiteral("请求无效"));
    const QString path = TargetPath(request);
    if (path.isEmpty())
        return error(400, QStringLiteral("请求目标无效"));
    if (!m_auth.passwordRequired() && !LoopbackHost(request.header("Host")))
        return error(403, QStringLiteral("只接受本机地址的访问"));
    // A body whose length two readers could read differently is refused whole, so a proxy
    // in front and this server never disagree on where the next request starts.
    if (request.count("Content-Length") > 1 ||
        (request.count("Content-Length") > 0 && request.count("Transfer-Encoding") > 0))
        return error(400, QStringLiteral("请求长度不明确"));
    // HEAD is treated as GET for every rule that follows.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (!get && !post)
        return error(405, QStringLiteral("不支持的请求"));
    // Upgrade requests are refused either way: cross-origin ones with 403 and same-origin ones
    // with 400.
    const bool upgrade = !request.header("Upgrade").isEmpty();
    if ((post || upgrade) && !SameOrigin(request))
        return error(403, QStringLiteral("请求来自其他网站"));
    if (upgrade)
        return error(400, QStringLiteral("不支持协议升级"));
    // Without a Content-Length header, length is 0 and numeric is ignored. Example:
    // "Content-Length: -5" or "abc" gives 400, and "70000" gives 413.
    bool numeric = true;
    const qlonglong length = request.header("Content-Length").trimmed().toLongLong(&numeric);
    if (request.count("Content-Length") > 0 && (!numeric || length < 0))
        return error(400, QStringLiteral("请求长度无效"));
    if (get && (length > 0 || request.count("Transfer-Encoding") > 0))
        return error(400, QStringLiteral("请求无效"));
    if (length > HttpServer::Limits().maxBody)
        return error(413, QStringLiteral("请求过大"));
    // The ticket is only checked here; handle takes it, so a ticket used twice in quick succession
    // gets 401 on the second use.
    if (path == QLatin1String("/api/events")) {
        if (!m_auth.ticketValid(request.queryValue("ticket")))
            return error(401, QStringLiteral("需要登录"));
    } else if (!publicPath(path) && m_auth.findSession(request.header(kSessionHeader)).isEmpty()) {
        return error(401, QStringLiteral("需要登录"));
    }
    return std::nullopt;
}

void WebConsole::handle(const std::shared_ptr<HttpExchange>& exchange)
{
    const HttpRequest& request = exchange->request();
    const QString path = TargetPath(request);
    const bool post = request.method == "POST";
    Reply reply;
    if (!path.startsWith(QLatin1String("/api/"))) {
        reply = post ? error(405, QStringLiteral("不支持的请求")) : serveFile(path);
    } else if (path == QLatin1String("/api/session") && !post) {
        reply = sessionInfo(request);
    } else if (path == QLatin1String("/api/login") && post) {
        login(exchange);
        return;
    } else if (path == QLatin1String("/api/events") && !post) {
        // Taking the ticket uses it up, and it can fail if the ticket expired after screen let the
        // request through.
        const QByteArray session = m_auth.takeTicket(request.queryValue("ticket"));
        if (session.isEmpty()) {
            reply = error(401, QStringLiteral("需要登录"));
        } else {
            openStream(*exchange, session);
            return;
        }
    } else {
        const QByteArray session = m_auth.findSession(request.header(kSessionHeader));
        reply = session.isEmpty() ? error(401, QStringLiteral("需要登录")) : api(request, path, session);
    }
    addSecurityHeaders(reply);
    exchange->reply(std::move(reply));
}

// Only three fixed paths are served, from the Qt resource tree under :/web, with / mapped to
// index.html; any other path gets 404 without touching a file.
WebConsole::Reply WebConsole::serveFile(const QString& path) const
{
    static const std::map<QString, QByteArray> kFiles = {
        {QStringLiteral("/"), "text/html; charset=utf-8"},
        {QStringLiteral("/app.js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("/app.css"), "text/css; charset=utf-8"},
    };
    auto it = kFiles.find(path);
    if (it == kFiles.end())
        return error(404, QStringLiteral("未找到"));
    QFile file(QStringLiteral(":/web") + (path == QLatin1String("/") ? QStringLiteral("/index.html") : path));
    if (!file.open(QIODevice::ReadOnly))
        return error(500, QStringLiteral("页面资源缺失"));
    return {200, it->second, file.readAll(), {}};
}

// There are three outcomes: a valid session header is confirmed, a password setup asks for login
// with 401, and a loopback setup without a password opens a session at once.
WebConsole::Reply WebConsole::sessionInfo(const HttpRequest& request)
{
    if (!m_auth.findSession(request.header(kSessionHeader)).isEmpty())
        return json({{QStringLiteral("password"), m_auth.passwordRequired()}});
    if (m_auth.passwordRequired())
        return json({{QStringLiteral("login"), true}}, 401);
    // Without a password (loopback only) opening the page is the login. The secret is
    // in this answer only, which no page of another origin can read.
    const QByteArray token = m_auth.createSession(request.remote);
    if (token.isEmpty())
        return error(503, QStringLiteral("打开的会话过多，请稍后再试"));
    return json(
        {{QStringLiteral("session"), QString::fromLatin1(token)}, {QStringLiteral("password"), false}});
}

void WebConsole::login(const std::shared_ptr<HttpExchange>& exchange)
{
    const HttpRequest& request = exchange->request();
    const QHostAddress from = request.remote;
    const auto send = [&](Reply reply) {
        addSecurityHeaders(reply);
        exchange->reply(std::move(reply));
    };
    // The lock-out is checked before anything else, so a locked address or one with a check still
    // running gets 429 with the wait rounded up to whole seconds.
    if (const qint64 wait = m_auth.lockedFor(from); wait > 0) {
        send(error(429, QStringLiteral("登录失败次数过多，请 %1 秒后再试").arg((wait + 999) / 1000)));
        return;
    }
    if (!m_auth.passwordRequired()) {
        send(error(400, QStringLiteral("未设置密码，无需登录")));
        return;
    }
    // A missing or malformed body gives an empty password, which is checked like any other and
    // fails.
    const QString password =
        QJsonDocument::fromJson(request.body).object().value(QStringLiteral("password")).toString();
    // The check is counted before it is queued, so lockedFor already holds the address back while
    // the check waits its turn.
    m_auth.checkStarted(from);
    // The hash and password are copied into the task; only CheckPassword runs on the worker, and
    // the exchange goes back to this object's thread through a queued call.
    m_passwordChecks.start([this, exchange, password, hash = m_auth.passwordHash()]() mutable {
        const bool ok = WebAuth::CheckPassword(password, hash);
        QMetaObject::invokeMethod(
            this, [this, exchange = std::move(exchange), ok] { loginChecked(exchange, ok); },
            Qt::QueuedConnection);
    });
}

void WebConsole::loginChecked(const std::shared_ptr<HttpExchange>& exchange, bool ok)
{
    const QHostAddress from = exchange->request().remote;
    // Called on both outcomes, so the running-check count always drops.
    const qint64 delay = m_auth.checkFinished(from, ok);
    if (ok) {
        const QByteArray token = m_auth.createSession(from);
        Reply reply = token.isEmpty() ? error(503, QStringLiteral("打开的会话过多，请稍后再试"))
                                      : json({{QStringLiteral("session"), QString::fromLatin1(token)},
                                              {QStringLiteral("password"), true}});
        addSecurityHeaders(reply);
        exchange->reply(std::move(reply));
        return;
    }
    // A wrong password is answered late, on a timer: the run goes on meanwhile.
    QTimer::singleShot(delay, this, [exchange] {
        Reply reply = error(403, QStringLiteral("密码错误"));
        addSecurityHeaders(reply);
        exchange->reply(std::move(reply));
    });
}

WebConsole::Reply WebConsole::api(const HttpRequest& request, const QString& path, const QByteArray& session)
{
    const bool post = request.method == "POST";
    if (!post && path == QLatin1String("/api/state"))
        return json(stateJson());
    if (!post && path == QLatin1String("/api/worklist"))
        return json(workListJson());
    // If the session has gone, an empty ticket is returned, which the events endpoint then
    // refuses.
    if (!post && path == QLatin1String("/api/ticket"))
        return json({{QStringLiteral("ticket"), QString::fromLatin1(m_auth.issueTicket(session))}});
    if (!post)
        return error(404, QStringLiteral("未找到"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (path == QLatin1String("/api/plan"))
        return tick(body);
    // Strips the 12-character "/api/button/" prefix, so "/api/button/start" gives "start".
    if (path.startsWith(QLatin1String("/api/button/")))
        return press(path.mid(12));
    if (path == QLatin1String("/api/pausetimer")) {
        m_view.setTimerPaused(body.value(QStringLiteral("on")).toBool());
        return json({{QStringLiteral("paused"), m_view.timerPaused()}});
    }
    // Logging out also drops the session's tickets and closes each of its open streams.
    if (path == QLatin1String("/api/logout")) {
        m_auth.endSession(session);
        for (const Stream& s : m_streams) {
            if (s.session == session)
                s.stream->close();
        }
        return json({});
    }
    return error(404, QStringLiteral("未找到"));
}

WebConsole::Reply WebConsole::tick(const QJsonObject& body)
{
    const QString id = body.value(QStringLiteral("id")).toString().trimmed();
    const bool checked = body.value(QStringLiteral("checked")).toBool();
    if (id.isEmpty() || !m_view.planIds().contains(id))
        return error(404, QStringLiteral("未找到该方案"));
    // Lines logged after this sequence number are the ones the run's check of the plan wrote.
    const qint64 before = m_log.lastSeq();
    // As the window's tree does: the box changes, then the run checks the plan and takes
    // the tick back when the plan cannot run.
    m_view.setPlanChecked(id, checked);
    m_controller.OnPlanChecked(id, checked);
    const bool now = m_view.isPlanChecked(id);
    // Flushing before the reply lets open streams see the new tick and state no later than the
    // caller does.
    flush();
    // When a tick was asked for but the run took it back, the non-empty Info lines it logged are
    // joined with newlines and returned with 409.
    if (checked && !now) {
        QStringList said;
        for (const WebLogLine& line : m_log.since(before)) {
            if (line.pane == Pane::Info && !line.clear && !line.text.trimmed().isEmpty())
                said << line.text;
        }
        return json({{QStringLiteral("checked"), false}, {QStringLiteral("error"), said.join(u'\n')}}, 409);
    }
    return json({{QStringLiteral("checked"), now}});
}

WebConsole::Reply WebConsole::press(const QString& button)
{
    // Each button is allowed only if the view shows it enabled right now.
    const ButtonStates& enabled = m_view.buttons();
    RunController* run = &m_controller;
    std::function<void()> action;
    bool allowed = false;
    if (button == QLatin1String("start")) {
        allowed = enabled.start;
        action = [run] { run->StartAuto(); };
    } else if (button == QLatin1String("stop")) {
        allowed = enabled.stop;
        action = [run] { run->Stop(); };
    } else if (button == QLatin1String("list")) {
        allowed = enabled.list;
        action = [run] { run->ManualListStage(); };
    } else if (button == QLatin1String("article")) {
        allowed = enabled.article;
        action = [run] { run->ManualArticleStage(); };
    } else {
        return error(404, QStringLiteral("没有这个按钮"));
    }
    if (!allowed)
        return error(409, QStringLiteral("该按钮现在不可用"));
    // The button's handler runs from the event loop, as a click in the window does, so a
    // stage it starts never keeps this answer waiting.
    QMetaObject::invokeMethod(run, std::move(action), Qt::QueuedConnection);
    return json({{QStringLiteral("accepted"), true}});
}

void WebConsole::openStream(HttpExchange& exchange, const QByteArray& session)
{
    // Only these two headers are sent: the stream carries events, not a page, so the page's policy
    // headers are not added to it.
    HeaderList headers{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    std::shared_ptr<HttpStream> stream = exchange.openStream("text/event-stream; charset=utf-8", headers);
    if (!stream)
        return;
    m_auth.streamOpened(session);
    // A raw pointer is captured because holding the shared pointer inside its own onGone would
    // keep the stream alive through itself.
    HttpStream* raw = stream.get();
    stream->onGone = [this, session, raw] {
        m_auth.streamClosed(session);
        std::erase_if(m_streams, [raw](const Stream& s) { return s.stream.get() == raw; });
    };
    // Pending lines go to the existing streams first; the new stream gets them in the full
    // snapshot, so nobody receives them twice.
    flush(); // lines already queued belong to the snapshot below
    QJsonArray lines;
    for (const WebLogLine& line : m_log.since(0))
        lines.append(lineJson(line));
    // Storing the state sent here keeps the next flush from sending the same state again.
    m_lastState = compact(stateJson());
    // The browser is told to reconnect after 2 s; a reset event, the whole log and the state
    // follow as one write.
    stream->write("retry: 2000\n\n" + sseEvent("reset", "{}") +
                  sseEvent("log", QJsonDocument(lines).toJson(QJsonDocument::Compact)) +
                  sseEvent("state", m_lastState));
    // The stream joins the list only after its snapshot is written, so no earlier broadcast
    // reaches it out of order.
    m_streams.push_back({std::move(stream), session});
}

void WebConsole::queueLine(const WebLogLine& line)
{
    // The latest stage is read from the start lines the run writes to the Info pane, whether or
    // not any stream is open.
    if (line.pane == Pane::Info && !line.clear) {
        if (line.text.startsWith(QStringLiteral("执行：采集目录开始")))
            m_lastStage = QStringLiteral("采集目录");
        else if (line.text.startsWith(QStringLiteral("执行：开始处理文章")))
            m_lastStage = QStringLiteral("处理文章");
    }
    if (m_streams.empty())
        return;
    if (!m_pendingLines.isEmpty())
        m_pendingLines += ',';
    m_pendingLines += compact(lineJson(line));
    // Past 1 MiB of buffered lines, the batch is sent at once instead of waiting for the timer.
    if (m_pendingLines.size() > 1024 * 1024)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void WebConsole::flush()
{
    if (!m_pendingLines.isEmpty()) {
        const QByteArray lines = '[' + m_pendingLines + ']';
        m_pendingLines.clear();
        broadcast(sseEvent("log", lines));
    }
    if (m_streams.empty())
        return;
    // A comment now and then keeps proxies and the idle time-out from ending a quiet stream.
    if (m_sinceSent.elapsed() > kHeartbeatMs)
        broadcast(": \n\n");
    // The state is compared as compact JSON text, so only a real change is broadcast.
    const QByteArray state = compact(stateJson());
    if (state != m_lastState) {
        m_lastState = state;
        broadcast(sseEvent("state", state));
    }
}

void WebConsole::broadcast(const QByteArray& data)
{
    // Every broadcast, including a heartbeat, restarts the quiet-time clock.
    m_sinceSent.restart();
    for (const Stream& s : m_streams) {
        // A reader that takes nothing any more is dropped rather than buffered for.
        if (s.stream->queued() > kMaxQueuedBytes)
            s.stream->close();
        else
            s.stream->write(data);
    }
}

} // namespace mossgrove
