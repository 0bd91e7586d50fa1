#pragma once

#include "run/planlist.h"
#include "web/webauth.h"
#include "web/weblog.h"
#include "web/webrunview.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

class QHttpServerResponse;

namespace mossgrove {

class RunController;
struct ProgramSettings;

struct WebConsoleConfig
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;     // 0: any free port
    QString passwordHash; // Argon2id; empty: no password
};

// The web console: the plan tree, the buttons, the work log and the other panes, the
// work list and the status of a running console, served on the event loop the run
// already pumps. It talks to the run only as the window does: through the controller's
// button and tick handlers, the run view and the log sink.
class WebConsole : public QAbstractHttpServer
{
    Q_OBJECT
public:
    WebConsole(RunController& controller, WebRunView& view, QSqlDatabase db, ProgramSettings& settings,
               WebConsoleConfig config, QObject* parent = nullptr);
    ~WebConsole() override;

    // Listens; false with the reason when the address needs a password that is not set or
    // cannot be bound.
    bool start(QString* error);
    QUrl url() const;

    WebLogSink& log() { return m_log; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply;
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, Reply reply);
    Reply serveFile(const QString& path) const;
    Reply sessionInfo(const QHttpServerRequest& request);
    void login(const QHttpServerRequest& request, QTcpSocket* socket);
    Reply api(const QHttpServerRequest& request, const QByteArray& session, bool* handled);
    Reply tick(const QJsonObject& body);
    Reply press(const QString& button);
    void openStream(QTcpSocket* socket);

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

    std::vector<QPointer<QTcpSocket>> m_streams;
    QByteArray m_pendingLines;
    QByteArray m_lastState;
    QTimer m_flushTimer;
    QTimer m_stateTimer;
    QString m_lastStage; // the stage last begun, from the work log
    int m_publishedCache = 0;
    int m_publishedVersion = -1;
    qint64 m_publishedAt = 0;
};

} // namespace mossgrove
