#pragma once

namespace mossgrove {

// The User-Agent requests carry when the settings hold none, and the one a new database
// starts with: a current desktop browser's, since many sites refuse a request with an
// empty or a missing User-Agent and some serve a reduced page to unknown clients.
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

} // namespace mossgrove
