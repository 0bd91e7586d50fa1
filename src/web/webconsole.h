#pragma once

#include "run/planlist.h"
#include "web/httpserver.h"
#include "web/webauth.h"
#include "web/weblog.h"
#include "web/webrunview.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace mossgrove {

class RunController;
struct ProgramSettings;

struct WebConsoleConfig
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;     // 0: any free port
    QString passwordHash; // Argon2id; empty: no password
    // A connection that neither sends nor takes anything for this long is closed.
    int idleTimeoutSeconds = 30;
    int maxConnections = 64;
    int maxConnectionsPerAddress = 16;
};

// The web console: the plan tree, the buttons, the work log and the other panes, the
// work list and the status of a running console, served on the event loop the run
// already pumps. It talks to the run only as the window does: through the controller's
// button and tick handlers, the run view and the log sink.
class WebConsole : public QObject
{
    Q_OBJECT
public:
    WebConsole(RunController& controller, WebRunView& view, QSqlDatabase db, ProgramSettings& settings,
               WebConsoleConfig config, QObject* parent = nullptr);
    ~WebConsole() override;

    // Listens; false with the reason when the address needs a password that is not set or
    // cannot be bound.
    bool start(QString* error);
    bool listening() const { return m_server != nullptr; }
    QUrl url() const;

    WebLogSink& log() { return m_log; }

private:
    using Reply = HttpReply;
    std::optional<Reply> screen(const HttpRequest& request);
    void handle(const std::shared_ptr<HttpExchange>& exchange);
    Reply serveFile(const QString& path) const;
    Reply sessionInfo(const HttpRequest& request);
    void login(const std::shared_ptr<HttpExchange>& exchange);
    void loginChecked(const std::shared_ptr<HttpExchange>& exchange, bool ok);
    Reply api(const HttpRequest& request, const QString& path, const QByteArray& session);
    Reply tick(const QJsonObject& body);
    Reply press(const QString& button);
    void openStream(HttpExchange& exchange, const QByteArray& session);

    QJsonObject stateJson();
    QJsonObject workListJson() const;
    int publishedToday();
    QString planName(const QString& id) const;
    QString stageText() const;

    void queueLine(const WebLogLine& line);
    void flush();
    void broadcast(const QByteArray& event);

    RunController& m_controller;
    WebRunView& m_view;
    QSqlDatabase m_db;
    ProgramSettings& m_settings;
    WebConsoleConfig m_config;
    WebAuth m_auth;
    WebLogSink m_log;
    QList<PlanGroup> m_groups;
    quint16 m_port = 0;

    struct Stream
    {
        std::shared_ptr<HttpStream> stream;
        QByteArray session;
    };
    std::vector<Stream> m_streams;
    QElapsedTimer m_sinceSent; // since anything last went to the streams
    QByteArray m_pendingLines;
    QByteArray m_lastState;
    QTimer m_flushTimer;
    QTimer m_stateTimer;
    QString m_lastStage; // the stage last begun, from the work log
    int m_publishedCache = 0;
    int m_publishedVersion = -1;
    qint64 m_publishedAt = 0;
    QThreadPool m_passwordChecks;         // one thread: checks wait in line, never on the run's thread
    std::unique_ptr<HttpServer> m_server; // last: stopped first, while the rest still stands
};

} // namespace mossgrove
