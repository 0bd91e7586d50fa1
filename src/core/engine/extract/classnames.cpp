#include "engine/extract/classnames.h"

#include "engine/extract/textmeasure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace mossgrove::extract {

namespace {

template <size_t N> bool inList(std::string_view word, const std::array<std::string_view, N>& list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Words of a class or id that mark furniture on their own.
constexpr std::array<std::string_view, 27> kStrongNegative = {
    "comment",   "comments", "reply",         "replies", "share",     "sharing",     "bdshare",
    "jiathis",   "social",   "related",       "relate",  "recommend", "recommended", "xgwz",
    "xiangguan", "tuijian",  "copyright",     "banquan", "footer",    "breadcrumb",  "crumb",
    "crumbs",    "advert",   "advertisement", "sponsor", "qrcode",    "disclaimer"};

// Words that mark furniture unless the same element also names content.
constexpr std::array<std::string_view, 34> kNegative = {
    "nav",      "navbar",  "menu",      "sidebar", "side",   "aside",    "ad",       "ads",   "adv",
    "gg",       "banner",  "popup",     "modal",   "login",  "toolbar",  "tools",    "pager", "pagination",
    "hot",      "hotnews", "rank",      "ranking", "foot",   "position", "location", "tag",   "tags",
    "keywords", "print",   "subscribe", "weixin",  "wechat", "ewm",      "statement"};

constexpr std::array<std::string_view, 20> kPositive = {
    "article",  "content", "post", "entry", "text", "main", "story", "detail",   "body",   "zhengwen",
    "artibody", "con",     "zw",   "txt",   "cont", "news", "blog",  "postbody", "thread", "message"};

// Splits at anything that is not an ASCII letter and matches each lower-cased word, and
// words joined in camel case ("newsContent") by their parts too.
template <typename F> void forEachWord(std::string_view s, F&& f)
{
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            f(std::string_view(word));
        word.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (std::isalpha(c)) {
            if (std::isupper(c) && !word.empty() && i > 0 &&
                std::islower(static_cast<unsigned char>(s[i - 1])))
                flush();
            word.push_back(static_cast<char>(std::tolower(c)));
        } else {
            flush();
        }
    }
    flush();
}

NameHint hintOfText(std::string_view s)
{
    bool strong = false, negative = false, positive = false;
    forEachWord(s, [&](std::string_view w) {
        if (inList(w, kStrongNegative))
            strong = true;
        else if (inList(w, kNegative))
            negative = true;
        else if (inList(w, kPositive))
            positive = true;
    });
    if (strong)
        return NameHint::StrongNegative;
    if (positive)
        return NameHint::Positive;
    return negative ? NameHint::Negative : NameHint::None;
}

bool isHidden(const xmlNode* n)
{
    if (IsElement(n) && xmlHasProp(const_cast<xmlNode*>(n), reinterpret_cast<const xmlChar*>("hidden")))
        return true;
    std::string style(Attr(n, "style"));
    style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
    std::transform(style.begin(), style.end(), style.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return style.find("display:none") != std::string::npos ||
           style.find("visibility:hidden") != std::string::npos;
}

constexpr std::array<std::string_view, 20> kNeverText = {
    "script",   "style",  "noscript", "iframe", "object", "embed",  "svg",  "canvas", "template", "select",
    "textarea", "button", "input",    "nav",    "aside",  "footer", "link", "meta",   "map",      "audio"};

// Captions of page furniture: a block that opens with one of them is a list of related
// articles, a ranking or a comment thread, whatever its class says.
constexpr std::array<std::string_view, 30> kFurnitureLabels = {
    "相关阅读", "相关文章", "相关新闻", "相关推荐",   "延伸阅读", "推荐阅读", "猜你喜欢", "热点推荐",
    "热门推荐", "热门文章", "热门排行", "排行榜",     "网友留言", "网友评论", "用户评论", "发表评论",
    "最新评论", "精彩评论", "全部评论", "评论",       "留言",     "参见",     "滚动新闻", "图片新闻",
    "热点新闻", "最新文章", "最近文章", "大家都在看", "为你推荐", "热门标签"};

// The caption a block opens with: its first text, or the whole text of its first child
// when that is short (a heading, a title bar).
std::string openingCaption(const xmlNode* n)
{
    for (const xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            std::string t = CollapseBlanks(Content(c));
            if (!t.empty())
                return t;
        } else if (IsElement(c)) {
            // Twelve characters of text at most; a first child holding the page is no caption.
            std::string raw;
            AppendTextUpTo(c, raw, 120);
            std::string t = CollapseBlanks(raw);
            return CountChars(t) <= 12 ? t : std::string();
        }
    }
    return {};
}

bool opensWithFurnitureLabel(const xmlNode* n)
{
    const std::string_view t = Name(n);
    if (t != "div" && t != "section" && t != "dl" && t != "table")
        return false;
    return IsFurnitureCaption(openingCaption(n));
}

} // namespace

bool IsFurnitureCaption(std::string_view caption)
{
    if (caption.empty())
        return false;
    for (const std::string_view label : kFurnitureLabels) {
        if (caption.substr(0, label.size()) != label)
            continue;
        // The label alone or with a count or a "more" link after it ("网友评论（3）",
        // "相关阅读 更多>>"); other words after it make a heading of the article ("评论员文章").
        std::string rest(caption.substr(label.size()));
        for (size_t at; (at = rest.find("更多")) != std::string::npos;)
            rest.erase(at, std::string_view("更多").size());
        const bool words = std::any_of(rest.begin(), rest.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0xE4 && b <= 0xE9; // the lead byte of a CJK ideograph
        });
        if (!words && CountChars(rest) <= 6)
            return true;
    }
    return false;
}

NameHint HintOf(const xmlNode* n)
{
    const NameHint a = hintOfText(Attr(n, "class"));
    const NameHint b = hintOfText(Attr(n, "id"));
    if (a == NameHint::StrongNegative || b == NameHint::StrongNegative)
        return NameHint::StrongNegative;
    if (a == NameHint::Positive || b == NameHint::Positive)
        return NameHint::Positive;
    if (a == NameHint::Negative || b == NameHint::Negative)
        return NameHint::Negative;
    return NameHint::None;
}

int NameWeight(const xmlNode* n)
{
    int w = 0;
    for (const std::string_view a : {Attr(n, "class"), Attr(n, "id")}) {
        switch (hintOfText(a)) {
        case NameHint::Positive:
            w += 25;
            break;
        case NameHint::Negative:
        case NameHint::StrongNegative:
            w -= 25;
            break;
        case NameHint::None:
            break;
        }
    }
    return w;
}

void RemoveFurniture(xmlNode* root)
{
    for (xmlNode* n = root; n;) {
        bool remove = false;
        if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) {
            remove = true;
        } else if (IsElement(n)) {
            const std::string_view tag = Name(n);
            if (inList(tag, kNeverText) || isHidden(n) || opensWithFurnitureLabel(n)) {
                remove = true;
            } else if (tag != "body" && tag != "html") {
                const NameHint h = HintOf(n);
                remove = h == NameHint::StrongNegative || h == NameHint::Negative;
            }
        }
        if (remove) {
            xmlNode* next = NextNode(n, root, false);
            RemoveNode(n);
            n = next;
        } else {
            n = NextNode(n, root);
        }
    }
}

bool IsBlockTag(std::string_view t)
{
    static constexpr std::array<std::string_view, 38> blocks = {
        "p",  "div",  "section",  "article",    "main",       "header", "footer",  "aside", "nav",   "ul",
        "ol", "li",   "dl",       "dt",         "dd",         "table",  "thead",   "tbody", "tfoot", "tr",
        "td", "th",   "caption",  "blockquote", "pre",        "h1",     "h2",      "h3",    "h4",    "h5",
        "h6", "form", "fieldset", "figure",     "figcaption", "center", "address", "body"};
    return inList(t, blocks);
}

bool IsHeadingTag(std::string_view t)
{
    return t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6';
}

} // namespace mossgrove::extract
