/*
 * Turns the chosen content nodes into simplified HTML and one-line-per-block text in a single
 * pass. Render feeds each node to Renderer::flow, which treats an element either as a block,
 * closing the open paragraph and writing its own heading, list, table, pre or blockquote, or as
 * inline content that inlineNode appends to the open paragraph. The open paragraph is held as
 * escaped HTML in m_para and as raw text in m_paraText, and flush writes both out; wrapped and
 * table swap these buffers out and restore them afterwards. Whether an inline tag holds blocks
 * comes from the NodeInfo attached to the element, when there is one.
 */
#include "engine/extract/render.h"

#include "engine/extract/classnames.h"
#include "engine/extract/scoring.h"
#include "engine/extract/textmeasure.h"

namespace mossgrove::extract {

namespace {

// Text escapes &, < and >; a double quote is escaped only in attribute values, which are written
// inside double quotes.
void escapeInto(std::string& out, std::string_view s, bool attribute)
{
    for (const char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default:
            out.push_back(c);
        }
    }
}

void tagInto(std::string& out, const char* before, std::string_view tag, const char* after)
{
    out += before;
    out.append(tag);
    out += after;
}

// A src is a placeholder when empty, a data: URI, or containing "blank.", "loading", "lazy" or
// "grey.gif" anywhere, e.g. "/img/lazy_bg.png".
bool isPlaceholder(std::string_view src)
{
    return src.empty() || src.substr(0, 5) == "data:" || src.find("blank.") != std::string_view::npos ||
           src.find("loading") != std::string_view::npos || src.find("lazy") != std::string_view::npos ||
           src.find("grey.gif") != std::string_view::npos;
}

std::string_view pictureAddress(const xmlNode* img)
{
    std::string_view src = Attr(img, "src");
    if (!isPlaceholder(src))
        return src;
    // The first non-empty lazy-loading attribute in this order wins; with none, the placeholder
    // src is returned, empty only when src was.
    for (const char* name : {"data-src", "data-original", "data-url", "original", "file", "data-lazy-src"}) {
        const std::string_view v = Attr(img, name);
        if (!v.empty())
            return v;
    }
    return src;
}

// Only these formatting tags are written out; other inline wrappers such as span or font leave
// just their content.
bool keptInline(std::string_view t)
{
    return t == "strong" || t == "b" || t == "em" || t == "i" || t == "u" || t == "sub" || t == "sup" ||
           t == "code";
}

class Renderer
{
public:
    Rendered out;

    void block(const xmlNode* n)
    {
        // Inline children join the open paragraph; block children close it and write their own
        // output.
        for (const xmlNode* c = n->children; c; c = c->next)
            flow(c);
    }

    void flush()
    {
        // A paragraph is written when CountChars finds text in it or it holds an image; blank-only
        // text is dropped, and the buffers are cleared either way.
        if (CountChars(m_paraText) > 0 || m_paraHasImage) {
            out.html += "<p>";
            out.html += trimmed(m_para);
            out.html += "</p>\n";
            // A paragraph of only images adds HTML but no text line.
            if (CountChars(m_paraText) > 0) {
                out.text += CollapseBlanks(m_paraText);
                out.text += '\n';
            }
        }
        m_para.clear();
        m_paraText.clear();
        m_paraHasImage = false;
    }

    // A node inside a flow of blocks: inline content collects into the open paragraph.
    void flow(const xmlNode* n)
    {
        if (!IsElement(n)) {
            inlineNode(n);
            return;
        }
        const std::string_view t = Name(n);
        const NodeInfo* info = InfoOf(n);
        // An inline tag such as span is treated as a block when a block was measured inside it, so
        // its content is split into paragraphs rather than run into one line.
        const bool blockish = IsBlockTag(t) || (info && info->hasBlock);
        // br and hr here end the paragraph; a br inside inline content is instead written as a
        // line break within it.
        if (t == "br" || t == "hr") {
            flush();
        } else if (!blockish) {
            inlineNode(n);
        } else if (IsHeadingTag(t)) {
            flush();
            wrapped(n, t);
        } else if (t == "ul" || t == "ol") {
            flush();
            list(n, t);
        } else if (t == "table") {
            flush();
            table(n);
        } else if (t == "pre") {
            flush();
            // pre keeps its raw text, whitespace included, and drops any markup inside.
            const std::string text = TextOf(n);
            out.html += "<pre>";
            escapeInto(out.html, text, false);
            out.html += "</pre>\n";
            out.text += text;
            out.text += '\n';
        } else if (t == "blockquote") {
            flush();
            out.html += "<blockquote>\n";
            block(n);
            // Flushing before the closing tag keeps the quote's last paragraph inside the
            // blockquote.
            flush();
            out.html += "</blockquote>\n";
        } else {
            // Any other block is dissolved: its content becomes paragraphs of its own.
            flush();
            block(n);
            flush();
        }
    }

private:
    std::string m_para;
    std::string m_paraText;
    bool m_paraHasImage = false;

    static std::string trimmed(const std::string& s)
    {
        const size_t b = s.find_first_not_of(" \t\r\n");
        const size_t e = s.find_last_not_of(" \t\r\n");
        // e is the index of the last non-blank character, so e - b + 1 is the length; a string of
        // blanks only gives an empty result.
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    // One element whose content goes into a single line: a heading or a list item.
    void wrapped(const xmlNode* n, std::string_view tag)
    {
        // Swapping gives the item empty buffers and puts back whatever was open afterwards; the
        // image flag is not saved and ends false.
        std::string html, text;
        std::swap(html, m_para);
        std::swap(text, m_paraText);
        // Children are read inline only, so blocks inside a heading or item join its single line.
        for (const xmlNode* c = n->children; c; c = c->next)
            inlineNode(c);
        if (CountChars(m_paraText) > 0 || m_paraHasImage) {
            tagInto(out.html, "<", tag, ">");
            out.html += trimmed(m_para);
            tagInto(out.html, "</", tag, ">\n");
            if (CountChars(m_paraText) > 0)
                out.text += CollapseBlanks(m_paraText) + "\n";
        }
        m_para = std::move(html);
        m_paraText = std::move(text);
        m_paraHasImage = false;
    }

    void list(const xmlNode* n, std::string_view tag)
    {
        tagInto(out.html, "<", tag, ">\n");
        // Children that are not li elements are skipped with their content.
        for (const xmlNode* c = n->children; c; c = c->next)
            if (IsElement(c) && Name(c) == "li")
                wrapped(c, "li");
        tagInto(out.html, "</", tag, ">\n");
    }

    // A table with a cell of several paragraphs, a long text or a table inside lays the
    // page out: its cells are read as a flow of blocks. A table of short cells (one <p>
    // each, as word processors write them) is data and stays a table.
    static bool laysOut(const xmlNode* t)
    {
        for (const xmlNode* c = t; c; c = NextNode(const_cast<xmlNode*>(c), t)) {
            if (c == t || !IsElement(c))
                continue;
            if (Name(c) == "table")
                return true;
            if (Name(c) != "td" && Name(c) != "th")
                continue;
            // A cell with 200 or more counted characters in its subtree lays the page out.
            if (InfoOf(c) && InfoOf(c)->chars >= 200)
                return true;
            int blocks = 0;
            // Counts direct block children holding text: two non-empty paragraphs in one cell
            // return true, one paragraph with a br does not.
            for (const xmlNode* k = c->children; k; k = k->next)
                blocks += IsElement(k) && IsBlockTag(Name(k)) && InfoOf(k) && InfoOf(k)->chars > 0;
            if (blocks >= 2)
                return true;
        }
        return false;
    }

    void table(const xmlNode* t)
    {
        if (laysOut(t)) {
            // Each cell is rendered as blocks and then skipped with descend false, so its subtree
            // is not visited again; rows and sections between cells are only walked through.
            for (const xmlNode* c = t; c;) {
                if (c != t && IsElement(c) && (Name(c) == "td" || Name(c) == "th")) {
                    flush();
                    block(c);
                    flush();
                    c = NextNode(const_cast<xmlNode*>(c), t, false);
                } else {
                    c = NextNode(const_cast<xmlNode*>(c), t);
                }
            }
            return;
        }
        out.html += "<table>\n";
        // Rows are found at any depth, so rows in thead, tbody or tfoot come out in document
        // order; a table reaching this point holds no nested table, since laysOut would have
        // returned true.
        for (const xmlNode* r = t; r; r = NextNode(const_cast<xmlNode*>(r), t)) {
            if (!IsElement(r) || Name(r) != "tr")
                continue;
            out.html += "<tr>";
            std::string rowText;
            for (const xmlNode* c = r->children; c; c = c->next) {
                if (!IsElement(c) || (Name(c) != "td" && Name(c) != "th"))
                    continue;
                const std::string tag(Name(c));
                tagInto(out.html, "<", tag, "");
                // Only colspan and rowspan are copied to the cell; other attributes are dropped.
                for (const char* span : {"colspan", "rowspan"}) {
                    const std::string_view v = Attr(c, span);
                    if (!v.empty()) {
                        tagInto(out.html, " ", span, "=\"");
                        escapeInto(out.html, v, true);
                        out.html += "\"";
                    }
                }
                out.html += ">";
                // The cell collects into empty buffers, and the open paragraph is restored once
                // the cell is written.
                std::string html, text;
                std::swap(html, m_para);
                std::swap(text, m_paraText);
                for (const xmlNode* k = c->children; k; k = k->next)
                    inlineNode(k);
                out.html += trimmed(m_para);
                tagInto(out.html, "</", tag, ">");
                // Cells of a row join into one text line with single spaces: cells "A" and "B"
                // give "A B".
                if (!rowText.empty())
                    rowText += ' ';
                rowText += CollapseBlanks(m_paraText);
                m_para = std::move(html);
                m_paraText = std::move(text);
                m_paraHasImage = false;
            }
            out.html += "</tr>\n";
            // A row without counted text still gets its HTML row but adds no text line.
            if (CountChars(rowText) > 0)
                out.text += rowText + "\n";
        }
        out.html += "</table>\n";
    }

    void inlineNode(const xmlNode* n)
    {
        // Text goes escaped into the HTML and raw into the text.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            escapeInto(m_para, Content(n), false);
            m_paraText += Content(n);
            return;
        }
        if (!IsElement(n))
            return;
        const std::string_view t = Name(n);
        if (t == "img") {
            const std::string_view src = pictureAddress(n);
            // An image with no usable address is left out, alt text included.
            if (src.empty())
                return;
            m_para += "<img src=\"";
            escapeInto(m_para, src, true);
            m_para += "\"";
            if (const std::string_view alt = Attr(n, "alt"); !alt.empty()) {
                m_para += " alt=\"";
                escapeInto(m_para, alt, true);
                m_para += "\"";
            }
            m_para += ">";
            m_paraHasImage = true;
            return;
        }
        if (t == "br") {
            m_para += "<br>";
            m_paraText += '\n';
            return;
        }
        std::string open, close;
        if (t == "a") {
            const std::string_view href = Attr(n, "href");
            // A link with an empty href or a javascript: address keeps its text but loses the
            // anchor.
            if (!href.empty() && href.substr(0, 11) != "javascript:") {
                open = "<a href=\"";
                escapeInto(open, href, true);
                open += "\">";
                close = "</a>";
            }
        } else if (keptInline(t)) {
            tagInto(open, "<", t, ">");
            tagInto(close, "</", t, ">");
        }
        // Unrecognised inline elements get empty open and close strings, so only their content
        // remains.
        m_para += open;
        // A block inside an inline element (a <div> in a link) stays part of its line.
        for (const xmlNode* c = n->children; c; c = c->next)
            inlineNode(c);
        m_para += close;
    }
};

} // namespace

Rendered Render(const std::vector<xmlNode*>& content)
{
    Renderer r;
    for (const xmlNode* n : content)
        r.flow(n);
    // The last flush writes the paragraph still open after the final node.
    r.flush();
    return std::move(r.out);
}

} // namespace mossgrove::extract
