#pragma once

// One request in flight on libcurl's multi interface, driven while the Qt event loop
// keeps turning. Internal to the network module; the public operations are in
// httpclient.h, download.h and ftpdownload.h.

#include "net/curlhandles.h"
#include "net/netcontext.h"

#include <QByteArray>
#include <functional>

namespace mossgrove {

class Transfer
{
public:
    enum class Kind
    {
        Http,
        Ftp
    };

    struct Outcome
    {
        CURLcode code = CURLE_OK;
        bool aborted = false; // stop, time-out, AbortAllRequests, or a sink refused more
        long status = 0;
        QByteArray effectiveUrl;
        QByteArray error;
        bool ok() const { return code == CURLE_OK && !aborted; }
    };

    // The transfer is in the active request list from construction to destruction.
    explicit Transfer(NetworkContext& ctx, Kind kind = Kind::Http);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return m_easy.get(); }
    bool valid() const { return m_easy != nullptr; }
    // Whether a proxy is set, for the status text shown while connecting.
    void setUsesProxy(bool on) { m_usesProxy = on; }
    // Whether an upload (POST body) is part of the request.
    void setSendsBody(bool on) { m_sendsBody = on; }
    // The requests this one shares host names, TLS sessions and (with reuse) connections
    // with: those of the same certificate policy. Without reuse the request opens a
    // connection of its own and closes it when done.
    void shareWith(const TlsPolicy& policy, bool reuseConnection)
    {
        m_policy = policy;
        m_reuse = reuseConnection;
    }

    // Called when the headers of a response that is not a redirect are complete;
    // returning false ends the transfer (counted as aborted).
    std::function<bool()> onHeaders;
    // Called before a redirect is followed, with the Location value; false ends it.
    std::function<bool(const QByteArray& location)> onRedirect;
    // Body bytes; returning false ends the transfer.
    std::function<bool(const char* data, size_t size)> onData;

    Outcome run();
    // Asks the transfer to end at its next chance (used by AbortAllRequests).
    void requestAbort() { m_abortRequested = true; }

    // The response whose headers are being or were last received.
    long responseStatus() const { return m_status; }
    const QByteArray& responseHeaders() const { return m_headers; }
    QByteArray responseHeader(const QByteArray& name) const;
    QByteArray currentUrl() const;

private:
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow);

    bool shouldAbort() const;
    void prepareConnection(CURLSH* share);
    void setState(const char* text);
    void pollStates();
    void headerLine(QByteArrayView line);

    NetworkContext& m_ctx;
    Kind m_kind;
    curl::Easy m_easy;
    bool m_usesProxy = false;
    bool m_sendsBody = false;
    bool m_abortRequested = false;
    bool m_refused = false;
    TlsPolicy m_policy;
    bool m_reuse = false;
    // Set when libcurl reports the request done; another request driving the same multi
    // handle may be the one that reads the report.
    bool m_finished = false;
    CURLcode m_result = CURLE_OK;

    // The response being received.
    long m_status = 0;
    QByteArray m_headers;
    qint64 m_contentLength = -1;
    qint64 m_received = 0;
    curl_off_t m_lastDown = 0;
    curl_off_t m_lastUp = 0;

    // Which connection states have been shown; m_state is the last text (one of the
    // constant state texts), empty before the first.
    const char* m_state = "";
    bool m_lookupShown = false;
    bool m_connectShown = false;
    bool m_sendShown = false;
    bool m_sendEnded = false;
};

// Registers libcurl's global state once and returns whether it is usable.
bool CurlReady();

} // namespace mossgrove

namespace mossgrove {

// Sets or clears the proxy of one transfer from the settings row; direct when useProxy
// is false or no proxy applies.
void ApplyProxySettings(Transfer& transfer, const TRDATABASE& base, bool useProxy);

// The request headers every request of the program shares, in their order: Referer
// (when given), User-Agent (the built-in browser one when none is set, never an empty
// one), Cookie (when given) and
// Accept-Language (when set).
void AppendIdentityHeaders(curl::HeaderList& headers, const TRDATABASE& base, const QByteArray& referer,
                           const QByteArray& cookie);

// The options every HTTP(S) request of the program shares: the URL (as it goes on the
// wire), HTTP and HTTPS only, the headers, HTTP/1.1, at most 15 redirects, the path sent
// as written, and certificates not checked (sites are read as a browser of the time
// read them); a request that must check them applies its TlsPolicy afterwards.
void ApplyCommonHttpOptions(CURL* h, const QByteArray& url, const curl::HeaderList& headers);

// The URL as it goes on the wire: bytes a request line cannot carry raw (blanks,
// control bytes, bytes from 0x80) percent-encoded, everything else unchanged.
QByteArray WireUrl(const QByteArray& url);

// Appends received bytes up to kMaxBodyBytes; false (and *truncated) once the cap is hit.
bool AppendCapped(QByteArray& body, const char* data, size_t size, bool* truncated);

// The work-log warning for a body cut at the cap.
void WarnTruncatedBody(const QByteArray& url);

// Refuses a download whose announced size is over the cap before anything is read.
void LimitDownloadSize(CURL* h, qint64 cap);
// The work-log line for a download given up at the cap.
void ReportOversizedDownload(qint64 cap);

} // namespace mossgrove
