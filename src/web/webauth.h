#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <map>

namespace mossgrove {

// Sessions, event-stream tickets and the password of the web console. A session is a
// random token the page receives once (at login, or on opening the page when no password
// is set) and keeps where only its own origin can read it; it goes with every request as
// a header, never as a cookie, so nothing a browser sends on its own (to this port or any
// other of the host) authorises anything. The event stream, which cannot carry headers,
// is opened with a ticket: single use, short-lived, asked for with the session.
//
// Sessions are capped per address and in all; to make room only idle sessions go (no open
// event stream and no request for a while, or never used since they were opened), so
// nobody else's requests end a session in use. Failed logins are answered late and lock out their own
// address, doubling with each failure; other addresses are not slowed by them.
class WebAuth
{
public:
    static constexpr int kMaxSessions = 64;
    static constexpr int kMaxSessionsPerAddress = 8;

    // passwordHash: an Argon2id hash; empty when no password is set.
    explicit WebAuth(QString passwordHash);

    bool passwordRequired() const { return !m_hash.isEmpty(); }

    // A new session for a client at this address; empty when every place it could take
    // is held by a session in use.
    QByteArray createSession(const QHostAddress& from);
    // The key of the live session the token names (and keeps it alive); empty when none.
    QByteArray findSession(const QByteArray& token);
    void endSession(const QByteArray& key);

    // A ticket for one event stream of the session; the key of its session when the
    // ticket is good (and used up by taking it).
    QByteArray issueTicket(const QByteArray& key);
    bool ticketValid(const QByteArray& ticket) const;
    QByteArray takeTicket(const QByteArray& ticket);
    // A session with an open event stream is in use for as long as the stream is open.
    void streamOpened(const QByteArray& key);
    void streamClosed(const QByteArray& key);

    // Milliseconds before this address may try a password again; 0: now. An address
    // whose previous try is still being checked waits too.
    qint64 lockedFor(const QHostAddress& from) const;
    // Checking a password takes a deliberate while (Argon2id), so it is done away from
    // the run's thread, one at a time: this part reads nothing that changes and may run
    // on any thread. Only a hash this console wrote counts; the lock password's older
    // reversible form is never accepted here.
    static bool CheckPassword(const QString& password, const QString& hash);
    void checkStarted(const QHostAddress& from);
    // Records the outcome; on a failure returns how long to hold the answer back (and
    // locks the address out), on success 0.
    qint64 checkFinished(const QHostAddress& from, bool ok);
    const QString& passwordHash() const { return m_hash; }

private:
    struct Session
    {
        QString address;
        qint64 lastUse = 0;
        int streams = 0;
        bool used = false; // anything asked with it since it was opened
    };
    struct Ticket
    {
        QByteArray session;
        qint64 expires = 0;
    };
    struct Failures
    {
        int count = 0;
        qint64 lockedUntil = 0;
    };
    qint64 now() const { return m_clock.elapsed(); }
    void expire();
    bool idle(const Session& s) const;
    // Ends the least recently used idle session among those the filter accepts.
    template <typename Filter> bool evictIdle(Filter accept);

    QString m_hash;
    QElapsedTimer m_clock;
    std::map<QByteArray, Session> m_sessions; // by digest of the token
    std::map<QByteArray, Ticket> m_tickets;   // by digest of the ticket
    std::map<QString, Failures> m_failures;
    std::map<QString, int> m_checking; // addresses with a password being checked
};

// A random token of 32 bytes in hexadecimal.
QByteArray RandomToken();

// Equality of two tokens in a time that does not depend on where they differ.
bool SameToken(const QByteArray& a, const QByteArray& b);

} // namespace mossgrove
