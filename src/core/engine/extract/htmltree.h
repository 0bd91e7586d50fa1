#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>
#include <string>
#include <string_view>

namespace mossgrove::extract {

struct DocDeleter
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using HtmlDoc = std::unique_ptr<xmlDoc, DocDeleter>;

// Parses UTF-8 page text as a browser would tolerate it: errors are recovered from, a
// charset named inside the page is ignored (the text is already decoded) and nothing is
// fetched from the network.
HtmlDoc ParseHtml(std::string_view utf8);

inline bool IsElement(const xmlNode* n)
{
    return n && n->type == XML_ELEMENT_NODE;
}

inline std::string_view Name(const xmlNode* n)
{
    return n && n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
}

inline std::string_view Content(const xmlNode* n)
{
    return n && n->content ? std::string_view(reinterpret_cast<const char*>(n->content)) : std::string_view();
}

// The value of an attribute (name in lower case), or empty when it is missing.
std::string_view Attr(const xmlNode* n, std::string_view name);

// The next node in document order below root; with descend false the subtree of n is
// skipped.
xmlNode* NextNode(xmlNode* n, const xmlNode* root, bool descend = true);

// All text below n, in document order.
void AppendText(const xmlNode* n, std::string& out);
std::string TextOf(const xmlNode* n);
// The text below n, stopping once it holds more than limit bytes.
void AppendTextUpTo(const xmlNode* n, std::string& out, size_t limit);

// Unlinks and frees a node with its subtree.
void RemoveNode(xmlNode* n);

// The first element named tag below n (n itself included).
xmlNode* FindElement(xmlNode* n, std::string_view tag);

} // namespace mossgrove::extract
