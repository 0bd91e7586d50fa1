/*
 * Keeps the console's sessions, event-stream tickets and login lock-outs in maps keyed by a
 * SHA-256 digest or by the address text, all timed by one monotonic clock that starts when the
 * object is made. Sessions and tickets are minted from RandomToken, and lookups that can drop
 * stale entries first run expire. Password checks are bracketed by checkStarted and checkFinished:
 * the count kept between them makes lockedFor hold the address back while a check runs.
 * CheckPassword is static, so it can run on a worker thread.
 */
#include "web/webauth.h"

#include "storage/lockpassword.h"

#include <QCryptographicHash>
#include <algorithm>
#include <sodium.h>

namespace mossgrove {

namespace {

// A session with no open stream and no use for twelve hours is dropped by expire, whether or not
// it is idle in the sense of kInUseMs.
constexpr qint64 kSessionIdleMs = 12LL * 3600 * 1000;
// A session that served a request this recently is in use even without a stream (the
// page between two streams, a script polling the state).
constexpr qint64 kInUseMs = 30 * 1000;
// A ticket lives 30 seconds, and at most 256 are held at once; issueTicket makes room by dropping
// the one that expires soonest.
constexpr qint64 kTicketMs = 30 * 1000;
constexpr size_t kMaxTickets = 256;
// The first failure holds the answer 500 ms, and each later failure doubles the hold, up to 30 s.
constexpr qint64 kFirstDelayMs = 500;
constexpr qint64 kMaxDelayMs = 30000;

// Sessions and tickets are filed under a digest, so looking one up reveals nothing about
// the tokens that exist through its timing.
QByteArray digest(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace

// Yields 64 hexadecimal characters. A failed libsodium start ends the program, since no token
// could be made safely without it.
QByteArray RandomToken()
{
    if (sodium_init() < 0)
        qFatal("no random source for the web console's tokens");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// An empty first token never matches, so an empty session header or ticket cannot equal anything.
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

// Sessions with an open stream are never expired here, however old their last use.
void WebAuth::expire()
{
    const qint64 t = now();
    std::erase_if(m_sessions, [t](const auto& entry) {
        return entry.second.streams == 0 && t - entry.second.lastUse > kSessionIdleMs;
    });
    std::erase_if(m_tickets, [t](const auto& entry) { return entry.second.expires < t; });
}

// Example: a session last used 10 s ago with no stream is not idle, but one opened and never used
// is idle at once.
bool WebAuth::idle(const Session& s) const
{
    return s.streams == 0 && (!s.used || now() - s.lastUse >= kInUseMs);
}

// Picks the accepted idle session with the smallest lastUse and erases it; returns false when no
// session qualifies, so the caller refuses rather than ending one in use.
template <typename Filter> bool WebAuth::evictIdle(Filter accept)
{
    auto oldest = m_sessions.end();
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (accept(it->second) && idle(it->second) &&
            (oldest == m_sessions.end() || it->second.lastUse < oldest->second.lastUse))
            oldest = it;
    }
    if (oldest == m_sessions.end())
        return false;
    m_sessions.erase(oldest);
    return true;
}

// The per-address cap is checked before the total. Example: a ninth session from one address first
// evicts that address's oldest idle session, and then may still need a second eviction anywhere if
// all 64 places are taken.
QByteArray WebAuth::createSession(const QHostAddress& from)
{
    expire();
    const QString address = from.toString();
    const auto ofAddress = [&](const Session& s) { return s.address == address; };
    if (std::count_if(m_sessions.begin(), m_sessions.end(),
                      [&](const auto& e) { return ofAddress(e.second); }) >= kMaxSessionsPerAddress &&
        !evictIdle(ofAddress))
        return {};
    if (m_sessions.size() >= static_cast<size_t>(kMaxSessions) &&
        !evictIdle([](const Session&) { return true; }))
        return {};
    const QByteArray token = RandomToken();
    // Only the digest is stored and the plain token goes to the caller alone; used starts false,
    // so the session counts as idle until its first use.
    m_sessions[digest(token)] = Session{address, now(), 0, false};
    return token;
}

QByteArray WebAuth::findSession(const QByteArray& token)
{
    expire();
    if (token.isEmpty())
        return {};
    const QByteArray key = digest(token);
    auto it = m_sessions.find(key);
    if (it == m_sessions.end())
        return {};
    it->second.lastUse = now();
    it->second.used = true;
    return key;
}

void WebAuth::endSession(const QByteArray& key)
{
    m_sessions.erase(key);
    std::erase_if(m_tickets, [&](const auto& entry) { return entry.second.session == key; });
}

// Expires first, so a dropped session cannot get a ticket.
QByteArray WebAuth::issueTicket(const QByteArray& key)
{
    expire();
    if (!m_sessions.contains(key))
        return {};
    if (m_tickets.size() >= kMaxTickets) {
        auto first = std::min_element(m_tickets.begin(), m_tickets.end(), [](const auto& a, const auto& b) {
            return a.second.expires < b.second.expires;
        });
        m_tickets.erase(first);
    }
    const QByteArray ticket = RandomToken();
    m_tickets[digest(ticket)] = Ticket{key, now() + kTicketMs};
    return ticket;
}

// Does not call expire, so it checks the expiry and that the ticket's session still exists itself.
bool WebAuth::ticketValid(const QByteArray& ticket) const
{
    if (ticket.isEmpty())
        return false;
    auto it = m_tickets.find(digest(ticket));
    return it != m_tickets.end() && it->second.expires >= now() && m_sessions.contains(it->second.session);
}

// Single use: the ticket is erased as soon as it is taken, and taking it counts as a use of its
// session.
QByteArray WebAuth::takeTicket(const QByteArray& ticket)
{
    if (!ticketValid(ticket))
        return {};
    auto it = m_tickets.find(digest(ticket));
    const QByteArray key = it->second.session;
    m_tickets.erase(it);
    Session& s = m_sessions[key];
    s.lastUse = now();
    s.used = true;
    return key;
}

void WebAuth::streamOpened(const QByteArray& key)
{
    if (auto it = m_sessions.find(key); it != m_sessions.end())
        ++it->second.streams;
}

// Closing the last stream stamps lastUse, so the session stays in use for another kInUseMs.
void WebAuth::streamClosed(const QByteArray& key)
{
    if (auto it = m_sessions.find(key); it != m_sessions.end()) {
        it->second.streams = std::max(0, it->second.streams - 1);
        it->second.lastUse = now();
    }
}

// Returns the first delay while a check for this address is running, so a second guess cannot run
// alongside the first.
qint64 WebAuth::lockedFor(const QHostAddress& from) const
{
    const QString key = from.toString();
    if (m_checking.contains(key))
        return kFirstDelayMs;
    auto it = m_failures.find(key);
    return it == m_failures.end() ? 0 : std::max<qint64>(0, it->second.lockedUntil - now());
}

bool WebAuth::CheckPassword(const QString& password, const QString& hash)
{
    return hash.startsWith(QLatin1String("$argon2id$")) && VerifyLockPassword(password, hash);
}

void WebAuth::checkStarted(const QHostAddress& from)
{
    ++m_checking[from.toString()];
}

// Example: failures 1 to 7 hold the answer 500, 1000, 2000, 4000, 8000, 16000 and then 30000 ms
// (500<<6 is capped), each locking the address for twice that.
qint64 WebAuth::checkFinished(const QHostAddress& from, bool ok)
{
    const QString key = from.toString();
    if (auto it = m_checking.find(key); it != m_checking.end() && --it->second <= 0)
        m_checking.erase(it);
    if (ok) {
        m_failures.erase(key);
        return 0;
    }
    // The table is pruned only once it holds more than 1024 addresses; a success erases the
    // address's record entirely.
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
    return delay;
}

} // namespace mossgrove
