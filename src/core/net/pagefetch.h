#pragma once

#include "base/records.h"
#include "net/httpclient.h"
#include "net/netcontext.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace mossgrove {

// One page: a local source (absolute path, file:// URL, drive path) is read from disk,
// anything else fetched by GET through the configured proxy. url receives the final URL.
HttpResult FetchPage(NetworkContext& ctx, QByteArray& url, const RequestOptions& options);

// The mixed mode: a URL with a query (or extra post data) is POSTed with its query as
// the form body, falling back to GET when the server answers 405; otherwise a GET.
HttpResult FetchPageGetPost(NetworkContext& ctx, QByteArray& url, const QByteArray& extraPostData,
                            const RequestOptions& options);

// A POST without compressed transfer, for publishing, duplicate checks and translation.
HttpResult PostPage(NetworkContext& ctx, const QByteArray& url, const QByteArray& postData,
                    const RequestOptions& options);

// What a stage adds to the shared fetch loop: its log lines.
struct StageFetchHooks
{
    std::function<void()> beforeAttempt; // before every attempt
    std::function<void()> onFailure;     // all attempts failed while the stage runs
    std::function<void()> onStopped;     // all attempts failed and the run no longer does
};

// The fetch loop of the list, article and pagination stages: access delay, attempts,
// retry messages, the hijack signature, and character-set decoding. Nothing when the
// fetch failed or the run was stopped. url receives the final URL; narrow, when given,
// the page in the narrow code page as well.
std::optional<QString> FetchStagePage(NetworkContext& ctx, const TRDataCj& rule, QByteArray& url,
                                      const QByteArray& referer, const StageFetchHooks& hooks = {},
                                      QByteArray* narrow = nullptr);

// True when one of the rule's list URLs is a local path: only such rules may read local
// files, so a link on a web page can never make the program read this computer's files.
bool RuleReadsLocalSources(const TRDataCj& rule);

// The request options a collection rule asks for.
RequestOptions RuleRequestOptions(const TRDataCj& rule, const QByteArray& referer);

// A page source from the local disk: a file's bytes, or a numbered listing of the
// entries of a folder (a path ending in "/", a missing file, or a wildcard pattern).
std::optional<QByteArray> ReadLocalSource(const QByteArray& path);

// A page as text for the update check: several attempts, no delay, no hijack check.
// mode 0 detects the character set, 1 reads UTF-8, 2 the working code page.
QString FetchPageText(NetworkContext& ctx, const QByteArray& url, int mode);

} // namespace mossgrove
