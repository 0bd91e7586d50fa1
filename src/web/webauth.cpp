#include "web/webauth.h"

#include "storage/lockpassword.h"

#include <algorithm>
#include <sodium.h>

namespace mossgrove {

namespace {

constexpr qint64 kSessionIdleMs = 12LL * 3600 * 1000;
constexpr size_t kMaxSessions = 64;
constexpr qint64 kFirstDelayMs = 500;
constexpr qint64 kMaxDelayMs = 30000;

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
    m_sessions[token] = Session{RandomToken(), now()};
    return token;
}

bool WebAuth::hasSession(const QByteArray& token)
{
    expire();
    if (token.isEmpty())
        return false;
    // Looked up by value; the token is compared again in constant time below.
    auto it = m_sessions.find(token);
    if (it == m_sessions.end() || !SameToken(it->first, token))
        return false;
    it->second.lastUse = now();
    return true;
}

QByteArray WebAuth::csrfToken(const QByteArray& token) const
{
    auto it = m_sessions.find(token);
    return it == m_sessions.end() ? QByteArray() : it->second.csrf;
}

bool WebAuth::checkCsrf(const QByteArray& token, const QByteArray& csrf) const
{
    auto it = m_sessions.find(token);
    return it != m_sessions.end() && SameToken(it->second.csrf, csrf);
}

void WebAuth::endSession(const QByteArray& token)
{
    m_sessions.erase(token);
}

qint64 WebAuth::lockedFor(const QHostAddress& from) const
{
    auto it = m_failures.find(from.toString());
    if (it == m_failures.end())
        return 0;
    return std::max<qint64>(0, it->second.lockedUntil - now());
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
    Failures& f = m_failures[key];
    const int doublings = std::min(f.count, 6);
    const qint64 delay = std::min(kMaxDelayMs, kFirstDelayMs << doublings);
    ++f.count;
    // The answer comes after the delay, and the address waits as long again after it.
    f.lockedUntil = now() + 2 * delay;
    return delay;
}

} // namespace mossgrove
