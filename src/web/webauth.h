#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <map>

namespace mossgrove {

// Sessions, CSRF tokens and the password of the web console. A session is a random
// token in an HTTP-only cookie; each session has its own CSRF token, which the page
// reads once and sends with every request that changes something. Failed logins are
// answered late and lock their address out for a while, doubling with each failure.
class WebAuth
{
public:
    // passwordHash: an Argon2id hash; empty when no password is set.
    explicit WebAuth(QString passwordHash);

    bool passwordRequired() const { return !m_hash.isEmpty(); }

    // A new session; its token goes into the cookie.
    QByteArray createSession();
    // Whether the token names a live session (and keeps it alive).
    bool hasSession(const QByteArray& token);
    QByteArray csrfToken(const QByteArray& token) const;
    bool checkCsrf(const QByteArray& token, const QByteArray& csrf) const;
    void endSession(const QByteArray& token);

    // Milliseconds before this address may try a password again; 0: now.
    qint64 lockedFor(const QHostAddress& from) const;
    // Checks the password; on a failure returns how long to hold the answer back (and
    // locks the address out), on success 0 with ok set.
    qint64 tryLogin(const QHostAddress& from, const QString& password, bool* ok);

private:
    struct Session
    {
        QByteArray csrf;
        qint64 lastUse = 0;
    };
    struct Failures
    {
        int count = 0;
        qint64 lockedUntil = 0;
    };
    qint64 now() const { return m_clock.elapsed(); }
    void expire();

    QString m_hash;
    QElapsedTimer m_clock;
    std::map<QByteArray, Session> m_sessions;
    std::map<QString, Failures> m_failures;
    qint64 m_anyFailureUntil = 0;
};

// A random token of 32 bytes in hexadecimal.
QByteArray RandomToken();

// Equality of two tokens in a time that does not depend on where they differ.
bool SameToken(const QByteArray& a, const QByteArray& b);

} // namespace mossgrove
