/*
 * Scores a page's elements to find its article, then removes furniture from it. The Scorer
 * constructor gives each element a NodeInfo from m_infos through the node's _private pointer,
 * measures text, link text, punctuation and images bottom-up, and credits each paragraph of
 * running text to its parent and the two ancestors above as candidates. ChooseContent takes the
 * best candidate and extends it with sibling blocks that continue the article; Clean then strips
 * empty, link-heavy, title-repeating and byline-like elements, passing byline text back to the
 * caller. The _private pointers point into m_infos, so they hold only while the Scorer lives and
 * the tree is unchanged apart from Clean's removals.
 */
#include "engine/extract/scoring.h"

#include "engine/extract/classnames.h"
#include "engine/extract/textmeasure.h"

#include <QRegularExpression>
#include <algorithm>

namespace mossgrove::extract {

namespace {

size_t countElements(xmlNode* root)
{
    size_t n = 0;
    for (xmlNode* c = root; c; c = NextNode(c, root))
        if (IsElement(c))
            ++n;
    return n;
}

void measure(xmlNode* n, bool inLink)
{
    // The dereference relies on the constructor having given every element of the subtree a
    // NodeInfo first.
    NodeInfo& info = *InfoOf(n);
    const std::string_view tag = Name(n);
    // Link state passes down, so all text below an a with an href counts as link text.
    const bool link = inLink || (tag == "a" && !Attr(n, "href").empty());
    if (tag == "img")
        info.images = 1;
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            const std::string_view t = Content(c);
            const int chars = CountChars(t);
            const int punct = CountPunct(t);
            info.chars += chars;
            info.ownChars += chars;
            info.punct += punct;
            info.ownPunct += punct;
            if (link) {
                info.linkChars += chars;
                info.ownLinkChars += chars;
            }
        } else if (IsElement(c)) {
            measure(c, link);
            const NodeInfo& ci = *InfoOf(c);
            info.chars += ci.chars;
            info.linkChars += ci.linkChars;
            info.punct += ci.punct;
            info.images += ci.images;
            // own counts take text of inline descendants but stop at block ones: a div with 30
            // characters of bare text and a 200-character block child has chars 230 and ownChars
            // 30.
            if (IsBlockTag(Name(c)) || ci.hasBlock) {
                info.hasBlock = true;
            } else {
                info.ownChars += ci.chars;
                info.ownLinkChars += ci.linkChars;
                info.ownPunct += ci.punct;
            }
        }
    }
}

double baseScore(const xmlNode* n)
{
    const std::string_view t = Name(n);
    double s = 0;
    // Layout containers start at 5, list and form parts at −3, headings at −5; an article or an
    // itemprop articleBody adds 10, so an article element starts at 15 before NameWeight.
    if (t == "div" || t == "article" || t == "main" || t == "section")
        s = 5;
    else if (t == "pre" || t == "td" || t == "blockquote")
        s = 3;
    else if (t == "ol" || t == "ul" || t == "dl" || t == "dd" || t == "dt" || t == "li" || t == "form" ||
             t == "address")
        s = -3;
    else if (IsHeadingTag(t) || t == "th")
        s = -5;
    if (t == "article" || Attr(n, "itemprop") == "articleBody")
        s += 10;
    return s + NameWeight(n);
}

bool isParagraphTag(std::string_view t)
{
    return t == "p" || t == "pre" || t == "li" || t == "dd" || t == "blockquote";
}

bool isContainerParagraph(std::string_view t)
{
    return t == "div" || t == "section" || t == "article" || t == "td" || t == "center" || t == "font" ||
           t == "span" || t == "main" || t == "form" || t == "body";
}

std::string_view firstClass(const xmlNode* n)
{
    std::string_view c = Attr(n, "class");
    const size_t b = c.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    c.remove_prefix(b);
    // The first class is the word after any leading spaces: class "  post main" gives "post".
    return c.substr(0, c.find(' '));
}

bool sameFirstClass(const xmlNode* a, const xmlNode* b)
{
    const std::string_view c = firstClass(a);
    // Both the tag and a non-empty first class must match.
    return !c.empty() && Name(a) == Name(b) && c == firstClass(b);
}

bool isMetaLine(const QString& text)
{
    // A line that opens with a source, author, date, editor or view-count label followed by a
    // colon.
    static const QRegularExpression lead(QStringLiteral(
        R"(^[\s【\[（(]*(?:来\s*源|作\s*者|发布时间|发布日期|发表时间|发表于|发布者|发布人|时\s*间|日\s*期|编辑|责任编辑|本文编辑|浏览|阅读|点击|字号|标签|关键词|楼主|信息来源|文章来源|本文来源|稿件来源|原文链接|原文地址|稿源|浏览次数|阅读次数)\s*[：:])"));
    // A line that opens with navigation or sharing tools, such as previous or next article and
    // related reading.
    static const QRegularExpression tools(QStringLiteral(
        R"(^[\s【\[]*(?:上一篇|下一篇|分享到|返回顶部|返回列表|打印本页|关闭窗口|收藏本文|相关阅读|相关文章|相关新闻|延伸阅读))"));
    static const QRegularExpression anywhere(
        QStringLiteral(R"(版权所有|Copyright|©|转载请注明|免责声明|仅代表作者|分享到|扫一扫|二维码)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dated(
        QStringLiteral(R"((?:19|20)\d\d\s*[-/.年]\s*\d{1,2}\s*[-/.月]\s*\d{1,2})"));
    if (lead.match(text).hasMatch() || tools.match(text).hasMatch() || anywhere.match(text).hasMatch())
        return true;
    // "文/张三", "本报记者 李四 通讯员 王五": a short line naming people, not a sentence.
    static const QRegularExpression credit(
        QStringLiteral(R"(^[\s（(]*(?:文\s*[/／]|图\s*[/／]|本报记者|记\s*者|通讯员|撰文|摄影|摄\s*[/／]))"));
    // A credit counts only within 40 characters and with no Chinese full stop or comma, so a
    // sentence that starts with 记者 stays.
    if (text.size() <= 40 && !text.contains(u'。') && !text.contains(u'，') && credit.match(text).hasMatch())
        return true;
    // A bare date in the characters of a formal document ("2025年10月9日") closes a notice
    // and belongs to it; a stamp with a time of day or in digits only is a byline.
    static const QRegularExpression stamp(QStringLiteral(R"(\d{1,2}:\d{2}|\d[-/.]\d{1,2}[-/.]\d)"));
    // "3小时前", "刚刚": a relative time with a source name is a byline too.
    static const QRegularExpression relative(
        QStringLiteral(R"(^\S{0,12}\s*(?:\d+\s*(?:秒|分钟|小时|天)前|刚刚)$)"));
    if (text.size() <= 30 && relative.match(text).hasMatch())
        return true;
    // A dated line counts only with a time of day or a digit-only date too, within 60 characters
    // and without a full stop: "2025-10-09 08:30" matches, "2025年10月9日" alone does not.
    return text.size() <= 60 && dated.match(text).hasMatch() && stamp.match(text).hasMatch() &&
           !text.contains(u'。');
}

QString collapsed(const xmlNode* n)
{
    return QString::fromStdString(CollapseBlanks(TextOf(n)));
}

bool sameTitle(const QString& heading, const QString& title)
{
    if (heading.isEmpty() || title.isEmpty())
        return false;
    // Spaces are removed from both, so "A B" equals "AB".
    QString a = heading, b = title;
    a.remove(u' ');
    b.remove(u' ');
    // Besides equality, a heading may hold a title of at least six characters plus up to six more:
    // title 10 and a 16-character heading containing it match, 17 does not.
    return a == b || (b.size() >= 6 && a.contains(b) && a.size() <= b.size() + 6);
}

} // namespace

namespace {

bool sameKind(const xmlNode* a, const xmlNode* b)
{
    // Tags must match and class attributes must be identical as whole strings.
    return IsElement(a) && IsElement(b) && Name(a) == Name(b) && Attr(a, "class") == Attr(b, "class");
}

bool headedByLink(const xmlNode* entry)
{
    // Checks every heading at any depth inside entry, entry itself included, for a link with an
    // href at any depth.
    for (const xmlNode* n = entry; n; n = NextNode(const_cast<xmlNode*>(n), entry)) {
        if (!IsElement(n) || !IsHeadingTag(Name(n)))
            continue;
        for (const xmlNode* a = n; a; a = NextNode(const_cast<xmlNode*>(a), n))
            if (IsElement(a) && Name(a) == "a" && !Attr(a, "href").empty())
                return true;
    }
    return false;
}

} // namespace

bool IsEntryOfList(const xmlNode* container)
{
    const xmlNode* n = container;
    // Tries the container and up to two ancestors, stopping where a node has no parent.
    for (int level = 0; level < 3 && n && n->parent; ++level, n = n->parent) {
        // The entry holding the text is itself headed by a link, as are two more like it.
        if (!headedByLink(n))
            continue;
        int headed = 0;
        // n itself is counted, so three means n plus two siblings like it.
        for (const xmlNode* s = n->parent->children; s; s = s->next)
            if (sameKind(s, n) && headedByLink(s))
                ++headed;
        if (headed >= 3)
            return true;
    }
    return false;
}

Scorer::Scorer(xmlNode* root) : m_root(root)
{
    // The vector is sized before any pointer is taken and not resized afterwards, so the _private
    // pointers stay valid.
    m_infos.resize(countElements(root));
    size_t i = 0;
    for (xmlNode* c = root; c; c = NextNode(c, root))
        if (IsElement(c))
            c->_private = &m_infos[i++];
    measure(root, false);

    // A node becomes a candidate on its first contribution, starting from its baseScore; later
    // contributions only add. Nodes without NodeInfo are ignored.
    auto add = [&](xmlNode* n, double s) {
        NodeInfo* info = InfoOf(n);
        if (!info)
            return;
        if (!info->candidate) {
            info->candidate = true;
            info->score = baseScore(n);
            m_candidates.push_back(n);
        }
        info->score += s;
    };
    for (xmlNode* n = root; n; n = NextNode(n, root)) {
        if (!IsElement(n))
            continue;
        const NodeInfo& info = *InfoOf(n);
        const std::string_view tag = Name(n);
        // A paragraph is running text: long enough, or a sentence however short.
        const bool paragraph = isParagraphTag(tag) && (info.ownChars >= 20 || info.ownPunct > 0);
        // A container needs 25 own characters and is considered only when the element is not a
        // paragraph.
        const bool container = !paragraph && isContainerParagraph(tag) && info.ownChars >= 25;
        if (!paragraph && !container)
            continue;
        const double density = double(info.ownLinkChars) / info.ownChars;
        // A p with 250 own characters, 4 punctuation marks and 50 link characters scores (1 + 4 +
        // 2) × (1 − 0.2) = 5.6; the length bonus stops at 3, reached at 300 characters.
        const double s = (1.0 + info.ownPunct + std::min(info.ownChars / 100, 3)) * (1.0 - density);
        // Text set straight into a container (lines parted by <br>) makes that container the
        // article; a paragraph makes its parent the article.
        xmlNode* first = container ? n : n->parent;
        // That p adds 5.6 to its parent, 2.8 to the grandparent and about 0.93 to the
        // great-grandparent.
        add(first, s);
        if (first->parent)
            add(first->parent, s / 2);
        if (first->parent && first->parent->parent)
            add(first->parent->parent, s / 6);
    }
}

std::vector<xmlNode*> Scorer::ChooseContent(double minScore) const
{
    xmlNode* top = nullptr;
    // best starts at 0, so only a candidate scoring above zero can be chosen.
    double best = 0;
    auto finalScore = [](const xmlNode* n) {
        const NodeInfo& i = *InfoOf(n);
        // The accumulated score shrinks with the node's link density.
        return i.score * (1.0 - LinkDensity(i));
    };
    for (xmlNode* n : m_candidates) {
        const double s = finalScore(n);
        if (s > best) {
            best = s;
            top = n;
        }
    }
    if (!top || best < minScore)
        return {};
    // With no element parent, or when the top is body, there are no siblings to take.
    if (!top->parent || !IsElement(top->parent) || Name(top) == "body")
        return {top};

    // Siblings that continue the article: scored containers, or plain paragraphs of
    // running text that the page set beside the container. The article is one run of
    // them: a block of other text (a related list, a comment thread further down) ends
    // it, and a sibling of the same class as the container is the next item of a list
    // of posts or comments, not more of the article.
    const double threshold = std::max(10.0, best * 0.2);
    auto continues = [&](const xmlNode* s) {
        const NodeInfo& i = *InfoOf(s);
        if (sameFirstClass(s, top))
            return false;
        const bool scored = i.candidate && finalScore(s) >= threshold;
        // Prose needs 60 characters, at least two punctuation marks and under a quarter link text,
        // and a block inside only when it is a p.
        const bool prose =
            (Name(s) == "p" || !i.hasBlock) && i.chars >= 60 && LinkDensity(i) < 0.25 && i.punct >= 2;
        return scored || prose;
    };
    // Small blocks between two parts (an advertisement, a picture) do not end the run.
    auto minor = [](const xmlNode* s) { return InfoOf(s)->chars < 30; };
    std::vector<xmlNode*> before, after;
    // Walking outward from the top: a sibling that neither continues nor is minor ends the run;
    // minor ones are passed over without being taken.
    for (xmlNode* s = top->prev; s; s = s->prev) {
        if (!IsElement(s))
            continue;
        if (continues(s))
            before.push_back(s);
        else if (!minor(s))
            break;
    }
    for (xmlNode* s = top->next; s; s = s->next) {
        if (!IsElement(s))
            continue;
        if (continues(s))
            after.push_back(s);
        else if (!minor(s))
            break;
    }
    // Siblings before the top were collected nearest first, so they are reversed into document
    // order.
    std::vector<xmlNode*> out(before.rbegin(), before.rend());
    out.push_back(top);
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

void Scorer::Clean(xmlNode* content, const QString& title, QStringList& byline) const
{
    bool titleSeen = false;
    // The walk covers the whole subtree below content, so nested elements can be removed too.
    for (xmlNode* n = content->children; n;) {
        bool remove = false;
        if (IsElement(n)) {
            const NodeInfo& i = *InfoOf(n);
            const std::string_view tag = Name(n);
            const double density = LinkDensity(i);
            if (tag == "img" || tag == "br") {
                // kept
            } else if (i.chars == 0 && i.images == 0) {
                remove = true;
            } else if (!titleSeen && i.chars <= title.size() + 8 && !i.hasBlock &&
                       sameTitle(collapsed(n), title)) {
                remove = titleSeen = true;
            } else if (i.chars > 0 && (density > 0.6 || (density > 0.5 && i.chars < 300)) && tag != "a") {
                remove = true;
            } else if ((tag == "ul" || tag == "ol") && density > 0.3) {
                remove = true;
            } else if (i.chars <= 16 && IsFurnitureCaption(CollapseBlanks(TextOf(n)))) {
                remove = true; // the caption of a list the cleaning removes or has removed
            } else if (i.chars <= 120 && tag != "a" && tag != "strong" && tag != "b" && tag != "em") {
                const QString text = collapsed(n);
                if (isMetaLine(text)) {
                    byline.append(text);
                    remove = true;
                }
            }
        }
        if (remove) {
            // The successor is taken with descend false before the node is freed, since the freed
            // subtree cannot be walked.
            xmlNode* next = NextNode(n, content, false);
            RemoveNode(n);
            n = next;
        } else {
            n = NextNode(n, content);
        }
    }
}

} // namespace mossgrove::extract
