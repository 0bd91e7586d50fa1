/*
 * Helpers over a libxml2 HTML tree: ParseHtml returns a document that owns every node, and the
 * other functions read or change nodes of it. NextNode gives a depth-first walk in document order
 * that stays below a root, so FindElement and loops elsewhere can visit a subtree without
 * recursion. The text appenders recurse over children instead. Returned string_views point into
 * the nodes' own storage and are valid only while the document and that node live.
 */
#include "engine/extract/htmltree.h"

#include <libxml/parser.h>
#include <mutex>

namespace mossgrove::extract {

HtmlDoc ParseHtml(std::string_view utf8)
{
    // libxml2's global parser state is set up exactly once, even when several threads parse at the
    // same time.
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    // Empty input yields a null HtmlDoc without calling the parser.
    if (utf8.empty())
        return HtmlDoc();
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC;
    return HtmlDoc(htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options));
}

std::string_view Attr(const xmlNode* n, std::string_view name)
{
    if (!IsElement(n))
        return {};
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        // An xmlAttr begins with the same fields as an xmlNode, so Name can read the attribute's
        // name through this cast.
        if (Name(reinterpret_cast<const xmlNode*>(a)) != name)
            continue;
        // The first attribute with the name decides: its value is returned only when held in a
        // text child, otherwise the result is empty.
        if (a->children && a->children->type == XML_TEXT_NODE)
            return Content(a->children);
        return {};
    }
    return {};
}

xmlNode* NextNode(xmlNode* n, const xmlNode* root, bool descend)
{
    // Only element children are entered; descend false skips n's subtree and moves on to the next
    // sibling or an ancestor's sibling.
    if (descend && n->children && n->type == XML_ELEMENT_NODE)
        return n->children;
    // Climbs until some node has a next sibling; reaching root ends the walk, so root's own
    // siblings are never visited.
    while (n && n != root) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

void AppendText(const xmlNode* n, std::string& out)
{
    if (!n)
        return;
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        out.append(Content(n));
        return;
    }
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE && n->type != XML_HTML_DOCUMENT_NODE)
        return;
    for (const xmlNode* c = n->children; c; c = c->next)
        AppendText(c, out);
}

void AppendTextUpTo(const xmlNode* n, std::string& out, size_t limit)
{
    // The size check comes before each node, so out can pass limit by up to one text node: with
    // limit 100, 90 bytes held and a 50-byte node, out ends at 140. Document nodes are not entered
    // here.
    if (!n || out.size() > limit)
        return;
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        out.append(Content(n));
        return;
    }
    if (n->type != XML_ELEMENT_NODE)
        return;
    for (const xmlNode* c = n->children; c && out.size() <= limit; c = c->next)
        AppendTextUpTo(c, out, limit);
}

std::string TextOf(const xmlNode* n)
{
    std::string s;
    AppendText(n, s);
    return s;
}

void RemoveNode(xmlNode* n)
{
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

xmlNode* FindElement(xmlNode* n, std::string_view tag)
{
    // The walk starts at n, so n itself is returned when it matches.
    for (xmlNode* c = n; c; c = NextNode(c, n))
        if (IsElement(c) && Name(c) == tag)
            return c;
    return nullptr;
}

} // namespace mossgrove::extract
