#pragma once

// The two web sites of the demo, each on its own loopback port:
//  - the source site serves the static pages of demo/source, the way an old Chinese web
//    site would: pages that declare charset=gbk are sent as GBK bytes;
//  - the target site implements the receiving interface the publishing rule talks to
//    (duplicate check, post, reply) and shows what was published.

#include "store.h"

#include <QString>

namespace httplib {
class Server;
}

namespace mossgrove::demo {

void ServeSourceSite(httplib::Server& server, const QString& sourceFolder);

// filesFolder is where the program saves the pictures it downloads for the target: the
// target shows them under /files/, as a site would after they were uploaded.
void ServeTargetSite(httplib::Server& server, ArticleStore& store, const QString& filesFolder);

} // namespace mossgrove::demo
