#pragma once

#include "engine/extract/htmltree.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mossgrove::extract {

// Text measures of one element, kept in its _private pointer while a page is scored.
struct NodeInfo
{
    int chars = 0;     // text characters below the element
    int linkChars = 0; // of them, inside links
    int punct = 0;
    int images = 0;
    int ownChars = 0; // text not inside a block child: the element's own paragraph
    int ownLinkChars = 0;
    int ownPunct = 0;
    bool hasBlock = false;
    bool candidate = false;
    double score = 0;
};

inline NodeInfo* InfoOf(const xmlNode* n)
{
    return IsElement(n) ? static_cast<NodeInfo*>(n->_private) : nullptr;
}

inline double LinkDensity(const NodeInfo& i)
{
    return i.chars > 0 ? double(i.linkChars) / i.chars : 0.0;
}

// True when the container is one entry of a list of entries (a blog's or a column's index:
// repeated blocks of the same kind, three or more of them headed by a link to their own
// page), not an article.
bool IsEntryOfList(const xmlNode* container);

class Scorer
{
public:
    // Measures every element below root; the infos live as long as the scorer.
    explicit Scorer(xmlNode* root);

    // The elements that hold the article in document order (the best-scoring container and
    // those of its siblings that continue it), or nothing when no element holds running
    // text. minScore: the weakest container still taken for an article.
    std::vector<xmlNode*> ChooseContent(double minScore) const;

    // Removes from the content what is not article text: the headline (already the title),
    // bylines, link lists, share and tool lines, copyright lines and empty elements.
    // Bylines removed are added to byline, so time and author can still be read from them.
    void Clean(xmlNode* content, const QString& title, QStringList& byline) const;

private:
    xmlNode* m_root;
    std::vector<NodeInfo> m_infos;
    std::vector<xmlNode*> m_candidates;
};

} // namespace mossgrove::extract
