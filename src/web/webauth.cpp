#include "web/webauth.h"

#include "storage/lockpassword.h"

#include <QCryptographicHash>
#include <algorithm>
#include <sodium.h>

namespace mossgrove {

namespace {

constexpr qint64 kSessionIdleMs = 12LL * 3600 * 1000;
constexpr size_t kMaxSessions = 64;
constexpr qint64 kFirstDelayMs = 500;
constexpr qint64 kMaxDelayMs = 30000;

// Sessions are filed under a digest of their token, so looking one up reveals nothing
// about the tokens that exist through its timing.
QByteArray sessionKey(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace

QByteArray RandomToken()
{
    if (sodium_init() < 0)
        qFatal("no random source for the web console's tokens");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

bool SameToken(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

WebAuth::WebAuth(QString passwordHash) : m_hash(std::move(passwordHash))
{
    m_clock.start();
}

void WebAuth::expire()
{
    const qint64 t = now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (t - it->second.lastUse > kSessionIdleMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

QByteArray WebAuth::createSession()
{
    expire();
    if (m_sessions.size() >= kMaxSessions) {
        // The least recently used session makes room.
        auto oldest =
            std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
        m_sessions.erase(oldest);
    }
    const QByteArray token = RandomToken();
    m_sessions[sessionKey(token)] = Session{RandomToken(), now()};
    return token;
}

bool WebAuth::hasSession(const QByteArray& token)
{
    expire();
    if (token.isEmpty())
        return false;
    auto it = m_sessions.find(sessionKey(token));
    if (it == m_sessions.end())
        return false;
    it->second.lastUse = now();
    return true;
}

QByteArray WebAuth::csrfToken(const QByteArray& token) const
{
    auto it = m_sessions.find(sessionKey(token));
    return it == m_sessions.end() ? QByteArray() : it->second.csrf;
}

bool WebAuth::checkCsrf(const QByteArray& token, const QByteArray& csrf) const
{
    auto it = m_sessions.find(sessionKey(token));
    return it != m_sessions.end() && SameToken(it->second.csrf, csrf);
}

void WebAuth::endSession(const QByteArray& token)
{
    m_sessions.erase(sessionKey(token));
}

qint64 WebAuth::lockedFor(const QHostAddress& from) const
{
    // Besides its own lock-out, every address waits out the short pause after anyone's
    // failure, so guesses spread over many addresses stay slow too.
    qint64 until = m_anyFailureUntil;
    if (auto it = m_failures.find(from.toString()); it != m_failures.end())
        until = std::max(until, it->second.lockedUntil);
    return std::max<qint64>(0, until - now());
}

qint64 WebAuth::tryLogin(const QHostAddress& from, const QString& password, bool* ok)
{
    // Only a hash this console wrote counts; the lock password's older reversible form
    // is never accepted here.
    *ok = m_hash.startsWith(QLatin1String("$argon2id$")) && VerifyLockPassword(password, m_hash);
    const QString key = from.toString();
    if (*ok) {
        m_failures.erase(key);
        return 0;
    }
    if (m_failures.size() > 1024) {
        // Addresses whose lock-out has passed are forgotten, so many addresses cannot
        // grow the table without end.
        std::erase_if(m_failures, [t = now()](const auto& entry) { return entry.second.lockedUntil < t; });
    }
    Failures& f = m_failures[key];
    const int doublings = std::min(f.count, 6);
    const qint64 delay = std::min(kMaxDelayMs, kFirstDelayMs << doublings);
    ++f.count;
    // The answer comes after the delay, and the address waits as long again after it.
    f.lockedUntil = now() + 2 * delay;
    m_anyFailureUntil = now() + kFirstDelayMs;
    return delay;
}

} // namespace mossgrove
