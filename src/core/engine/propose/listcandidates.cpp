/*
 * Finds the repeated blocks of article links on a page and turns each into a ListCandidate whose
 * entries are tag indices into the page source. The source is parsed into a tree, and mapLinks
 * ties each parsed link to its start tag in SourceTags, so that tree work can report places in the
 * raw text. Children of every element are grouped into runs by name and stable class. Runs whose
 * classes alternate are also merged into one run, and runs broken up by other markup are joined.
 * build then scores each run or set of runs by title length and distinct addresses, and cuts the
 * score of lists found inside page furniture.
 */
#include "engine/propose/listcandidates.h"

#include "engine/extract/htmltree.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace mossgrove::propose {

using namespace mossgrove::extract;

namespace {

QString qs(std::string_view s)
{
    // The size is passed explicitly, so the view does not need a terminating null.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Words of class and id names that mark page furniture beside a list: navigation,
// rankings, related and recommended articles, pagination, advertising.
bool isFurnitureWord(const QString& w)
{
    static const QStringList words = {
        QStringLiteral("nav"),       QStringLiteral("navbar"),     QStringLiteral("menu"),
        QStringLiteral("hot"),       QStringLiteral("hots"),       QStringLiteral("rank"),
        QStringLiteral("ranking"),   QStringLiteral("related"),    QStringLiteral("relate"),
        QStringLiteral("recommend"), QStringLiteral("tuijian"),    QStringLiteral("xgwz"),
        QStringLiteral("xiangguan"), QStringLiteral("side"),       QStringLiteral("sidebar"),
        QStringLiteral("aside"),     QStringLiteral("footer"),     QStringLiteral("foot"),
        QStringLiteral("header"),    QStringLiteral("crumb"),      QStringLiteral("breadcrumb"),
        QStringLiteral("pager"),     QStringLiteral("pagination"), QStringLiteral("pages"),
        QStringLiteral("paging"),    QStringLiteral("page"),       QStringLiteral("ad"),
        QStringLiteral("ads"),       QStringLiteral("adv"),        QStringLiteral("advert"),
        QStringLiteral("banner"),    QStringLiteral("friend"),     QStringLiteral("links"),
        QStringLiteral("tag"),       QStringLiteral("tags"),       QStringLiteral("comment"),
        QStringLiteral("comments"),  QStringLiteral("share"),      QStringLiteral("popular"),
        QStringLiteral("top10"),     QStringLiteral("guess"),      QStringLiteral("sponsor")};
    // This is an exact, case-sensitive match against lowercase words; NamesFurniture lowercases
    // each word before calling, so "navigation" does not match while "Nav" does.
    return words.contains(w);
}

bool hasFurnitureName(const xmlNode* n)
{
    // Class and id are joined by a blank so they split into separate words; for example, class
    // "newsList" and id "hotBox" give news, list, hot and box, and "hot" matches.
    return NamesFurniture(qs(Attr(n, "class")) + u' ' + qs(Attr(n, "id")));
}

bool isFurnitureCaption(const QString& text)
{
    static const QRegularExpression caption(QStringLiteral(
        "热门|热点|热读|热榜|最热|排行|相关|推荐|猜你|大家都在看|点击榜|阅读榜|友情链接|合作伙伴"));
    // The 16-character cap keeps article titles that merely contain one of these words from
    // counting; only short headings do.
    return text.size() <= 16 && caption.match(text).hasMatch();
}

QString shortText(const xmlNode* n)
{
    std::string raw;
    AppendTextUpTo(n, raw, 80);
    // The text is read only up to the limit of 80 given to AppendTextUpTo, then its whitespace is
    // collapsed.
    return qs(raw).simplified();
}

// Furniture by the element's own markup, its ancestors', or the caption just above it.
bool inFurniture(const xmlNode* container)
{
    int level = 0;
    for (const xmlNode* n = container; n && IsElement(n); n = n->parent, ++level) {
        const std::string_view tag = Name(n);
        if (tag == "nav" || tag == "footer" || tag == "aside" || tag == "header")
            return true;
        if (hasFurnitureName(n))
            return true;
        // Captions are looked for only on the container and its two nearest ancestors, so a
        // heading far up the page does not mark everything under it, while the tag and name checks
        // climb to the root.
        if (level < 3) {
            const xmlNode* prev = n->prev;
            while (prev && !IsElement(prev))
                prev = prev->prev;
            if (prev && isFurnitureCaption(shortText(prev)))
                return true;
            // A caption as the block's own first child.
            const xmlNode* first = n->children;
            while (first && !IsElement(first))
                first = first->next;
            // The container itself and li or tr children are skipped, because they are entries of
            // the list rather than its heading.
            if (first && first != container && Name(first) != "li" && Name(first) != "tr" &&
                isFurnitureCaption(shortText(first)))
                return true;
        }
    }
    return false;
}

bool usableHref(const QString& href)
{
    const QString h = href.trimmed();
    // Fragment-only, javascript: and mailto: links never lead to an article.
    return !h.isEmpty() && !h.startsWith(u'#') &&
           !h.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) &&
           !h.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

QString stableClass(const xmlNode* n)
{
    QStringList kept;
    for (const QString& c : qs(Attr(n, "class")).split(u' ', Qt::SkipEmptyParts)) {
        // Hash-like class names are dropped, so entries whose generated classes differ still share
        // one key.
        if (!IsHashLikeName(c))
            kept << c;
    }
    return kept.join(u' ');
}

QString selectorOf(const xmlNode* n)
{
    QString s = qs(Name(n));
    const QString cls = stableClass(n);
    const QString id = qs(Attr(n, "id"));
    if (!cls.isEmpty())
        s += u'.' + cls.section(u' ', 0, 0);
    else if (!id.isEmpty() && !IsHashLikeName(id))
        s += u'#' + id;
    return s;
}

struct DomLink
{
    xmlNode* node;
    int sourceTag;
};

// The page's links in document order with the source tag of each.
std::vector<DomLink> mapLinks(xmlNode* root, const SourceTags& source)
{
    std::vector<xmlNode*> nodes;
    for (xmlNode* n = root; n; n = NextNode(n, root)) {
        if (IsElement(n) && Name(n) == "a")
            nodes.push_back(n);
    }
    const QList<int> tags = source.startTags(u"a");
    std::vector<DomLink> out;
    // When the counts agree, nodes and start tags are paired by position.
    if (qsizetype(nodes.size()) == tags.size()) {
        for (size_t i = 0; i < nodes.size(); ++i)
            out.push_back({nodes[i], tags.at(qsizetype(i))});
        return out;
    }
    // The parser dropped or added a link: pair them by address, in order.
    qsizetype next = 0;
    // Each node is paired with the first later tag whose decoded href equals its own. A node with
    // no such tag is left out, and tags passed over are never revisited.
    for (xmlNode* n : nodes) {
        const QString href = qs(Attr(n, "href"));
        for (qsizetype k = next; k < tags.size(); ++k) {
            if (DecodeEntities(source.attr(source.at(tags.at(k)), u"href")) == href) {
                out.push_back({n, tags.at(k)});
                next = k + 1;
                break;
            }
        }
    }
    return out;
}

// Walks back from tag index `from` to the start tag of the element that encloses it and
// matches the node's name and class.
int enclosingStart(const SourceTags& source, int from, const xmlNode* node)
{
    const QString name = qs(Name(node));
    const QString cls = qs(Attr(node, "class"));
    // Walking backwards, each end tag of the same name raises depth and the next start tag of that
    // name lowers it. An element closed before `from` is therefore skipped, and the first
    // unbalanced start tag with a matching class is returned.
    int depth = 0;
    for (int k = from; k >= 0; --k) {
        const SourceTag& t = source.at(k);
        if (t.name != name)
            continue;
        if (t.kind == SourceTag::Kind::End) {
            ++depth;
        } else if (t.kind == SourceTag::Kind::Start) {
            if (depth > 0) {
                --depth;
                continue;
            }
            if (DecodeEntities(source.attr(t, u"class")).simplified() == cls.simplified())
                return k;
        }
    }
    return -1;
}

struct Group
{
    xmlNode* parent = nullptr;
    QString key; // item name and class
    std::vector<xmlNode*> members;
};

} // namespace

// Words are runs of ASCII letters and digits; a new word also starts where a lowercase letter is
// followed by an uppercase one. For example, "sideBar ad_box" gives side, bar, ad and box.
bool NamesFurniture(const QString& names)
{
    QString word;
    bool found = false;
    auto flush = [&] {
        if (!word.isEmpty() && isFurnitureWord(word.toLower()))
            found = true;
        word.clear();
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QChar c = names.at(i);
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            // "ADBox" stays the single word "adbox", because the split happens only after a
            // lowercase letter.
            if (c.isUpper() && !word.isEmpty() && names.at(i - 1).isLower())
                flush();
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return found;
}

QString ComposeLink(const QString& href, const QString& pageUrl, const QString& urlFile)
{
    QString id = href;
    static const QRegularExpression controls(QStringLiteral("[\\f\\n\\r\\t\\v]"));
    // Control characters are removed before the href is put into the template.
    id.remove(controls);
    // With a template, the href replaces <%fileid%> case-insensitively; the result is tidied and
    // then resolved against the page URL.
    QString url = urlFile.isEmpty()
                      ? id
                      : QString(urlFile).replace(QStringLiteral("<%fileid%>"), id, Qt::CaseInsensitive);
    return ToWide(ResolveUrl(TidyUrl(ToNarrow(url)), ToNarrow(pageUrl)));
}

QString UrlFileFor(const SourceTags& source, const QString& href)
{
    // Only the first base tag counts.
    const QList<int> bases = source.startTags(u"base");
    if (bases.isEmpty())
        return {};
    const QString base = DecodeEntities(source.attr(source.at(bases.first()), u"href")).trimmed();
    const QString link = href.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"));
    // No template is needed when the base has no scheme, or when the link is empty, has its own
    // scheme, or is protocol-relative.
    if (base.isEmpty() || !scheme.match(base).hasMatch() || link.isEmpty() || scheme.match(link).hasMatch() ||
        link.startsWith(QLatin1String("//")))
        return {};
    // A root-relative link is composed from the base's site root; any other link is composed from
    // the base's directory.
    if (link.startsWith(u'/'))
        return ToWide(SiteRoot(ToNarrow(base))) + QStringLiteral("<%fileid%>");
    return ToWide(UrlDirectory(ToNarrow(base))) + QStringLiteral("<%fileid%>");
}

std::vector<ListCandidate> FindListCandidates(const SourceTags& source, int minItems)
{
    std::vector<ListCandidate> out;
    const QByteArray utf8 = source.source().toUtf8();
    const HtmlDoc doc = ParseHtml(std::string_view(utf8.constData(), size_t(utf8.size())));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return out;
    const std::vector<DomLink> links = mapLinks(root, source);
    // Links missing from this map have no source tag, so titleLink never picks them.
    QHash<const xmlNode*, int> tagOfLink;
    for (const DomLink& l : links)
        tagOfLink.insert(l.node, l.sourceTag);

    // The article link of an entry: its link with the longest text.
    auto titleLink = [&](xmlNode* member) -> xmlNode* {
        xmlNode* best = nullptr;
        int bestLength = 0;
        for (xmlNode* n = member; n; n = NextNode(n, member)) {
            if (!IsElement(n) || Name(n) != "a" || !tagOfLink.contains(n) || !usableHref(qs(Attr(n, "href"))))
                continue;
            const int length = int(qs(TextOf(n)).simplified().size());
            // With a strict comparison, the earliest of several equally long links wins.
            if (length > bestLength) {
                best = n;
                bestLength = length;
            }
        }
        return best;
    };

    // Runs of siblings of one kind (name and stable class) under one parent.
    std::vector<Group> groups;
    for (xmlNode* p = root; p; p = NextNode(p, root)) {
        if (!IsElement(p))
            continue;
        std::map<QString, Group> byKey;
        // std::map keeps the groups of one parent in key order, not in document order.
        for (xmlNode* c = p->children; c; c = c->next) {
            if (!IsElement(c))
                continue;
            const QString key = qs(Name(c)) + u'|' + stableClass(c);
            Group& g = byKey[key];
            g.parent = p;
            g.key = key;
            g.members.push_back(c);
        }
        // Entries that alternate their class (odd/even), or carry one of their own (a
        // post's number, its category), are still one run: all children of one name,
        // without the ones named as furniture, when no class holds them nearly all.
        std::map<QString, std::vector<xmlNode*>> byName;
        std::map<QString, int> classesOf;
        std::map<QString, size_t> largest;
        for (auto& [key, g] : byKey) {
            const QString name = key.section(u'|', 0, 0);
            ++classesOf[name];
            largest[name] = std::max(largest[name], g.members.size());
            for (xmlNode* m : g.members) {
                if (!hasFurnitureName(m))
                    byName[name].push_back(m);
            }
        }
        for (auto& [key, g] : byKey) {
            const QString name = key.section(u'|', 0, 0);
            const size_t all = byName[name].size();
            // Several classes under one name are merged when the largest class holds under 80% of
            // the non-furniture children. For example, 3 "odd" and 2 "even" li give 30 < 40, so
            // one "li|*" run of 5 is made, while a 4-to-1 split gives 40 < 40 and is not merged.
            if (classesOf[name] > 1 && largest[name] * 10 < all * 8 && int(all) >= minItems) {
                std::vector<xmlNode*> members;
                for (xmlNode* c = p->children; c; c = c->next) {
                    if (std::find(byName[name].begin(), byName[name].end(), c) != byName[name].end())
                        members.push_back(c);
                }
                groups.push_back(Group{p, name + QStringLiteral("|*"), std::move(members)});
                // Zeroing the count stops the other classes of this name from adding the same
                // merged run again.
                classesOf[name] = 0; // once per name
            }
        }
        for (auto& [key, g] : byKey) {
            // With the default of 3, runs of two are kept as well; the distinct-address check in
            // build applies minItems later.
            if (int(g.members.size()) >= std::min(minItems, 2) || (minItems <= 1 && !g.members.empty()))
                groups.push_back(std::move(g));
        }
    }

    auto build = [&](const std::vector<const Group*>& parts) {
        ListCandidate c;
        int group = 0;
        int withLink = 0, members = 0;
        QStringList seen;
        for (const Group* g : parts) {
            int container = -1;
            for (xmlNode* m : g->members) {
                ++members;
                xmlNode* a = titleLink(m);
                if (!a)
                    continue;
                ListCandidate::Item item;
                item.anchor = tagOfLink.value(a);
                // A bare link is its own entry; otherwise the member's start tag is found by
                // walking back from the link.
                item.element = Name(m) == "a" ? item.anchor : enclosingStart(source, item.anchor, m);
                if (item.element < 0)
                    continue;
                // The container is found once per part, from its first usable entry, and is shared
                // by the rest of that part.
                if (container < 0) {
                    // A parent the parser made up (tbody) has no tag of its own: the
                    // nearest one that is written stands for it.
                    for (xmlNode* p = g->parent; p && IsElement(p) && container < 0; p = p->parent)
                        container = enclosingStart(source, item.element - 1, p);
                }
                item.container = container;
                item.group = group;
                item.href = source.attr(source.at(item.anchor), u"href");
                item.title = qs(TextOf(a)).simplified();
                ++withLink;
                c.items.push_back(item);
            }
            ++group;
        }
        // At least 60% of the members must have a usable title link; for example, 5 of 10 gives 50
        // < 60 and the list is dropped.
        if (c.items.empty() || withLink * 10 < members * 6)
            return;
        // One template for all entries, or none.
        c.urlFile = UrlFileFor(source, c.items.front().href);
        // A template survives only when every entry yields the same one; otherwise it is cleared.
        for (const auto& item : c.items) {
            if (UrlFileFor(source, item.href) != c.urlFile)
                c.urlFile.clear();
        }
        QSet<QString> distinct;
        int titleChars = 0;
        for (const auto& item : c.items) {
            distinct.insert(DecodeEntities(item.href));
            // Titles count at most 30 characters, so one long title cannot dominate the score.
            titleChars += int(std::min<qsizetype>(item.title.size(), 30));
        }
        if (int(distinct.size()) < minItems)
            return;
        const double average = double(titleChars) / double(c.items.size());
        // For example, 10 entries with 10 distinct hrefs and titles averaging 20 characters give
        // 200 + 20 = 220. An average of 5 multiplies that by 0.4, and only 5 distinct hrefs halve
        // the result.
        c.score = titleChars + 2.0 * double(distinct.size());
        if (average < 4)
            c.score *= 0.05;
        else if (average < 6)
            c.score *= 0.4;
        c.score *= double(distinct.size()) / double(c.items.size());
        // The selector and name describe the first part's parent, even when several parts are
        // joined.
        const xmlNode* parent = parts.front()->parent;
        // One part among rankings or related articles makes the whole list suspect.
        if (std::any_of(parts.begin(), parts.end(), [](const Group* g) {
                return inFurniture(g->parent) || inFurniture(g->members.front());
            }))
            c.score *= 0.15;
        c.selector = selectorOf(parent);
        c.containerName = qs(Name(parent));
        out.push_back(std::move(c));
    };

    for (const Group& g : groups)
        build({&g});
    // A list broken up by advertising or headings: runs of the same kind whose parents
    // have the same kind (with a class) or the same parent.
    std::map<QString, std::vector<const Group*>> split;
    // Runs join across the page when their parents share a name and a stable class. A classless
    // parent adds its own parent's address to the key, so only runs under one grandparent join.
    for (const Group& g : groups) {
        const QString parentClass = stableClass(g.parent);
        const QString key =
            qs(Name(g.parent)) + u'|' + parentClass + u'|' + g.key +
            (parentClass.isEmpty() && g.parent->parent ? QString::number(quintptr(g.parent->parent))
                                                       : QString());
        split[key].push_back(&g);
    }
    for (const auto& [key, parts] : split) {
        if (parts.size() > 1)
            build(parts);
    }
    // The stable sort keeps single runs ahead of joined ones when their scores are equal.
    std::stable_sort(out.begin(), out.end(),
                     [](const ListCandidate& a, const ListCandidate& b) { return a.score > b.score; });
    return out;
}

} // namespace mossgrove::propose
