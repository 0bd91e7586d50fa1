#pragma once

#include "engine/propose/sourcetags.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mossgrove::propose {

// One repeated block of links on a page: its entries (one article link each) and the
// elements that hold them, as places in the page source.
struct ListCandidate
{
    struct Item
    {
        int anchor = -1;    // source tag index of the entry's article link
        int element = -1;   // source tag index of the entry's own element (the link itself for bare links)
        int container = -1; // source tag index of the element holding the entries
        int group = 0;      // entries of one run of siblings share a group
        QString href;       // the link as written (entities left as they are)
        QString title;      // its visible text
    };
    std::vector<Item> items;
    QString selector; // what a person recognises: ul.news-list, table#list
    QString containerName;
    QString urlFile; // the URL template the entries need (a page with <base href>), else empty
    double score = 0;
};

// Every candidate list of the page, best first. minItems: the fewest entries a run of
// siblings needs to count as a list.
std::vector<ListCandidate> FindListCandidates(const SourceTags& source, int minItems = 3);

// True when class and id words (blank separated) name page furniture: navigation,
// rankings, related or recommended articles, pagination, advertising, footers.
bool NamesFurniture(const QString& classAndId);

// The link's address as the list analysis composes it, with the URL template when given.
QString ComposeLink(const QString& href, const QString& pageUrl, const QString& urlFile = {});

// The URL template a link needs for the list analysis to compose the address a browser
// follows: a page with <base href> resolves its relative links against that base, the
// list analysis against the list URL. Empty when the link needs none.
QString UrlFileFor(const SourceTags& source, const QString& href);

} // namespace mossgrove::propose
