#include "web/webconsole.h"

#include "run/runcontroller.h"
#include "storage/settings.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QWebSocket>

namespace mossgrove {

namespace {

const QByteArray kCookie = "mgsession";
constexpr qsizetype kMaxBody = 64 * 1024;
constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;

// Nothing of the page comes from elsewhere, and nothing may run that the program did not
// ship: no inline script, no foreign origin, no frames.
const QByteArray kPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray sessionCookie(const QHttpServerRequest& request)
{
    for (const QByteArray& part : header(request, "Cookie").split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(kCookie + '='))
            return item.mid(kCookie.size() + 1);
    }
    return {};
}

// Without a password the console serves only its own machine, and only under a name of
// that machine: a foreign site whose name was made to point at 127.0.0.1 gets nothing.
bool loopbackHost(const QByteArray& host)
{
    QString h = QString::fromLatin1(host).trimmed().toLower();
    if (h.startsWith(u'[')) {
        const qsizetype end = h.indexOf(u']');
        if (end < 0)
            return false;
        h = h.mid(1, end - 1);
    } else if (const qsizetype colon = h.lastIndexOf(u':'); colon >= 0) {
        h = h.left(colon);
    }
    if (h == QLatin1String("localhost"))
        return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

QByteArray rawAnswer(int status, const QByteArray& reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
           "\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray sseEvent(const QByteArray& name, const QByteArray& data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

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

} // namespace

struct WebConsole::Reply
{
    int status = 200;
    QByteArray mime = "application/json";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static Reply json(const QJsonObject& object, int status = 200)
    {
        return {status, "application/json", compact(object), {}};
    }
    static Reply error(int status, const QString& text)
    {
        return json({{QStringLiteral("error"), text}}, status);
    }
};

WebConsole::WebConsole(RunController& controller, WebRunView& view, QSqlDatabase db,
                       ProgramSettings& settings, WebConsoleConfig config, QObject* parent)
    : QAbstractHttpServer(parent), m_controller(controller), m_view(view), m_db(std::move(db)),
      m_settings(settings), m_config(std::move(config)), m_auth(m_config.passwordHash)
{
    m_groups = LoadPlanGroups(m_db);
    m_log.onLine = [this](const WebLogLine& line) { queueLine(line); };
    m_view.onCodePanesCleared = [this] {
        for (Pane pane : {Pane::Code, Pane::Analysis, Pane::Post})
            m_log.clearPane(pane);
    };
    m_view.onMessage = [this](const QString& text) {
        broadcast(sseEvent("message", compact({{QStringLiteral("text"), text}})));
    };
    m_view.onChanged = [this] {
        if (!m_flushTimer.isActive())
            m_flushTimer.start();
    };
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(30);
    connect(&m_flushTimer, &QTimer::timeout, this, &WebConsole::flush);
    m_stateTimer.setInterval(500);
    connect(&m_stateTimer, &QTimer::timeout, this, &WebConsole::flush);
#if defined(QT_WEBSOCKETS_LIB)
    // The page needs no web socket; one opened anyway is closed at once.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            if (auto socket = nextPendingWebSocketConnection())
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }
    });
#endif
}

WebConsole::~WebConsole()
{
    m_view.onCodePanesCleared = nullptr;
    m_view.onMessage = nullptr;
    m_view.onChanged = nullptr;
    m_log.onLine = nullptr;
}

bool WebConsole::start(QString* error)
{
    if (!m_config.address.isLoopback() && !m_auth.passwordRequired()) {
        *error = QStringLiteral("错误：网页控制台在本机以外的地址（%1）上监听时必须设置密码"
                                "（--web-password-file 或 --set-web-password）")
                     .arg(m_config.address.toString());
        return false;
    }
    m_port = listen(m_config.address, m_config.port);
    if (m_port == 0) {
        const QList<QTcpServer*> all = servers();
        *error = QStringLiteral("错误：网页控制台无法在 %1 端口 %2 上监听%3")
                     .arg(m_config.address.toString())
                     .arg(m_config.port)
                     .arg(all.isEmpty() ? QString() : QStringLiteral("：") + all.last()->errorString());
        return false;
    }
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

void WebConsole::answer(const QHttpServerRequest& request, QTcpSocket* socket, Reply reply)
{
    QHttpServerResponse response(reply.mime, reply.body, QHttpServerResponse::StatusCode(reply.status));
    response.addHeader("Content-Security-Policy", kPolicy);
    response.addHeader("X-Content-Type-Options", "nosniff");
    response.addHeader("X-Frame-Options", "DENY");
    response.addHeader("Referrer-Policy", "no-referrer");
    response.addHeader("Cache-Control", "no-store");
    for (const auto& [name, value] : reply.headers)
        response.addHeader(name, value);
    response.write(makeResponder(request, socket));
}

void WebConsole::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    answer(request, socket, Reply::error(404, QStringLiteral("未找到")));
}

WebConsole::Reply WebConsole::serveFile(const QString& path) const
{
    static const std::map<QString, QByteArray> kFiles = {
        {QStringLiteral("/"), "text/html; charset=utf-8"},
        {QStringLiteral("/app.js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("/app.css"), "text/css; charset=utf-8"},
    };
    auto it = kFiles.find(path);
    if (it == kFiles.end())
        return Reply::error(404, QStringLiteral("未找到"));
    QFile file(QStringLiteral(":/web") + (path == QLatin1String("/") ? QStringLiteral("/index.html") : path));
    if (!file.open(QIODevice::ReadOnly))
        return Reply::error(500, QStringLiteral("页面资源缺失"));
    return {200, it->second, file.readAll(), {}};
}

bool WebConsole::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!m_auth.passwordRequired() && !loopbackHost(header(request, "Host"))) {
        answer(request, socket, Reply::error(403, QStringLiteral("只接受本机地址的访问")));
        return true;
    }
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (post && request.body().size() > kMaxBody) {
        answer(request, socket, Reply::error(413, QStringLiteral("请求过大")));
        return true;
    }
    if (!path.startsWith(QLatin1String("/api/"))) {
        answer(request, socket, get ? serveFile(path) : Reply::error(405, QStringLiteral("不支持的请求")));
        return true;
    }
    if (path == QLatin1String("/api/session") && get) {
        answer(request, socket, sessionInfo(request));
        return true;
    }
    if (path == QLatin1String("/api/login") && post) {
        login(request, socket);
        return true;
    }
    const QByteArray session = sessionCookie(request);
    if (!m_auth.hasSession(session)) {
        answer(request, socket, Reply::error(401, QStringLiteral("需要登录")));
        return true;
    }
    if (post && !m_auth.checkCsrf(session, header(request, "X-CSRF-Token"))) {
        answer(request, socket, Reply::error(403, QStringLiteral("请求缺少有效的校验码，请刷新页面")));
        return true;
    }
    if (path == QLatin1String("/api/events") && get) {
        openStream(socket);
        return true;
    }
    bool handled = false;
    Reply reply = api(request, session, &handled);
    if (!handled)
        reply = Reply::error(404, QStringLiteral("未找到"));
    answer(request, socket, std::move(reply));
    return true;
}

WebConsole::Reply WebConsole::sessionInfo(const QHttpServerRequest& request)
{
    QByteArray token = sessionCookie(request);
    Reply reply;
    if (!m_auth.hasSession(token)) {
        if (m_auth.passwordRequired())
            return Reply::json({{QStringLiteral("login"), true}}, 401);
        // Without a password (loopback only) opening the page is the login.
        token = m_auth.createSession();
        reply.headers.emplace_back("Set-Cookie",
                                   kCookie + '=' + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    reply.body = compact({{QStringLiteral("csrf"), QString::fromLatin1(m_auth.csrfToken(token))},
                          {QStringLiteral("password"), m_auth.passwordRequired()}});
    return reply;
}

void WebConsole::login(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QHostAddress from = request.remoteAddress();
    if (const qint64 wait = m_auth.lockedFor(from); wait > 0) {
        answer(
            request, socket,
            Reply::error(429, QStringLiteral("登录失败次数过多，请 %1 秒后再试").arg((wait + 999) / 1000)));
        return;
    }
    if (!m_auth.passwordRequired()) {
        answer(request, socket, Reply::error(400, QStringLiteral("未设置密码，无需登录")));
        return;
    }
    const QString password =
        QJsonDocument::fromJson(request.body()).object().value(QStringLiteral("password")).toString();
    bool ok = false;
    const qint64 delay = m_auth.tryLogin(from, password, &ok);
    if (ok) {
        const QByteArray token = m_auth.createSession();
        Reply reply = Reply::json({{QStringLiteral("csrf"), QString::fromLatin1(m_auth.csrfToken(token))},
                                   {QStringLiteral("password"), true}});
        reply.headers.emplace_back("Set-Cookie",
                                   kCookie + '=' + token + "; Path=/; HttpOnly; SameSite=Strict");
        answer(request, socket, std::move(reply));
        return;
    }
    // A wrong password is answered late, on a timer: the run goes on meanwhile.
    const QByteArray body = compact({{QStringLiteral("error"), QStringLiteral("密码错误")}});
    QTimer::singleShot(delay, this, [s = QPointer<QTcpSocket>(socket), body] {
        if (s) {
            s->write(rawAnswer(403, "Forbidden", body));
            s->disconnectFromHost();
        }
    });
}

WebConsole::Reply WebConsole::api(const QHttpServerRequest& request, const QByteArray& session, bool* handled)
{
    const QString path = request.url().path();
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    *handled = true;
    if (!post && path == QLatin1String("/api/state"))
        return Reply::json(stateJson());
    if (!post && path == QLatin1String("/api/worklist"))
        return Reply::json(workListJson());
    if (!post) {
        *handled = false;
        return {};
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (path == QLatin1String("/api/plan"))
        return tick(body);
    if (path.startsWith(QLatin1String("/api/button/")))
        return press(path.mid(12));
    if (path == QLatin1String("/api/pausetimer")) {
        m_view.setTimerPaused(body.value(QStringLiteral("on")).toBool());
        return Reply::json({{QStringLiteral("paused"), m_view.timerPaused()}});
    }
    if (path == QLatin1String("/api/logout")) {
        m_auth.endSession(session);
        Reply reply = Reply::json({});
        reply.headers.emplace_back("Set-Cookie", kCookie + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
        return reply;
    }
    *handled = false;
    return {};
}

WebConsole::Reply WebConsole::tick(const QJsonObject& body)
{
    const QString id = body.value(QStringLiteral("id")).toString().trimmed();
    const bool checked = body.value(QStringLiteral("checked")).toBool();
    if (id.isEmpty() || !m_view.planIds().contains(id))
        return Reply::error(404, QStringLiteral("未找到该方案"));
    const qint64 before = m_log.lastSeq();
    // As the window's tree does: the box changes, then the run checks the plan and takes
    // the tick back when the plan cannot run.
    m_view.setPlanChecked(id, checked);
    m_controller.OnPlanChecked(id, checked);
    const bool now = m_view.isPlanChecked(id);
    flush();
    if (checked && !now) {
        QStringList said;
        for (const WebLogLine& line : m_log.since(before)) {
            if (line.pane == Pane::Info && !line.clear && !line.text.trimmed().isEmpty())
                said << line.text;
        }
        return Reply::json({{QStringLiteral("checked"), false}, {QStringLiteral("error"), said.join(u'\n')}},
                           409);
    }
    return Reply::json({{QStringLiteral("checked"), now}});
}

WebConsole::Reply WebConsole::press(const QString& button)
{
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
        return Reply::error(404, QStringLiteral("没有这个按钮"));
    }
    if (!allowed)
        return Reply::error(409, QStringLiteral("该按钮现在不可用"));
    // The button's handler runs from the event loop, as a click in the window does, so a
    // stage it starts never keeps this answer waiting.
    QMetaObject::invokeMethod(run, std::move(action), Qt::QueuedConnection);
    return Reply::json({{QStringLiteral("accepted"), true}});
}

void WebConsole::openStream(QTcpSocket* socket)
{
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nretry: 2000\n\n");
    flush(); // lines already queued belong to the snapshot below
    QJsonArray lines;
    for (const WebLogLine& line : m_log.since(0))
        lines.append(lineJson(line));
    socket->write(sseEvent("reset", "{}"));
    socket->write(sseEvent("log", QJsonDocument(lines).toJson(QJsonDocument::Compact)));
    socket->write(sseEvent("state", compact(stateJson())));
    m_streams.emplace_back(socket);
}

void WebConsole::queueLine(const WebLogLine& line)
{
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
    const QByteArray state = compact(stateJson());
    if (state != m_lastState) {
        m_lastState = state;
        broadcast(sseEvent("state", state));
    }
}

void WebConsole::broadcast(const QByteArray& data)
{
    std::erase_if(m_streams, [](const QPointer<QTcpSocket>& s) {
        return !s || s->state() != QAbstractSocket::ConnectedState;
    });
    for (const QPointer<QTcpSocket>& s : m_streams) {
        // A reader that takes nothing any more is dropped rather than buffered for.
        if (s->bytesToWrite() > kMaxQueuedBytes) {
            s->abort();
            continue;
        }
        s->write(data);
    }
}

} // namespace mossgrove
