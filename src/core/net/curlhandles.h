#pragma once

// Owners of libcurl handles. Internal to the network module: nothing outside src/core/net
// sees libcurl.

#include <QByteArray>
#include <curl/curl.h>
#include <memory>

namespace mossgrove::curl {

struct EasyDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter
{
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareDeleter
{
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

// Once per process, before the first handle.
void EnsureGlobalInit();

class HeaderList
{
public:
    void append(const QByteArray& line)
    {
        curl_slist* grown = curl_slist_append(m_list.get(), line.constData());
        if (grown) {
            (void)m_list.release();
            m_list.reset(grown);
        }
    }
    curl_slist* get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, SlistDeleter> m_list;
};

// An easy handle attached to a multi handle; detaches on destruction, before either
// handle goes away.
class MultiAttachment
{
public:
    MultiAttachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy)
    {
        m_attached = curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
    }
    ~MultiAttachment() { detach(); }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool attached() const { return m_attached; }
    void detach()
    {
        if (m_attached)
            curl_multi_remove_handle(m_multi, m_easy);
        m_attached = false;
    }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached = false;
};

} // namespace mossgrove::curl
