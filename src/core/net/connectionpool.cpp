#include "net/connectionpool.h"

#include <map>
#include <memory>
#include <utility>

namespace mossgrove::curl {

namespace {

// Idle connections kept for requests that may reuse one: a few sites per rule at most.
constexpr long kMaxCachedConnections = 16;

} // namespace

ConnectionPool::ConnectionPool()
{
    EnsureGlobalInit();
    m_share.reset(curl_share_init());
    if (m_share) {
        // Cookies are the rules' own (sent as headers) and never shared; connections stay
        // in the multi handle, where only the requests allowed to reuse one find them.
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    m_multi.reset(curl_multi_init());
    if (m_multi)
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
}

CURLMcode ConnectionPool::perform(int* running)
{
    ++m_depth;
    const CURLMcode code = curl_multi_perform(m_multi.get(), running);
    --m_depth;
    return code;
}

ConnectionPool* PoolFor(const TlsPolicy& policy)
{
    // Requests run on the thread that asks for them; each thread has its own pools, and
    // they close their connections when the thread ends.
    using Key = std::pair<int, QByteArray>;
    thread_local std::map<Key, std::unique_ptr<ConnectionPool>> pools;
    const Key key{int(policy.mode),
                  policy.mode == TlsPolicy::Mode::Pinned ? NormalisedFingerprint(policy.pin) : QByteArray()};
    auto& pool = pools[key];
    if (!pool)
        pool = std::make_unique<ConnectionPool>();
    return pool->valid() ? pool.get() : nullptr;
}

} // namespace mossgrove::curl
