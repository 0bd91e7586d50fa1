// Data item proposals from sample articles: title, body, time and author, and the
// pagination of paginated articles.

#include "engine/collect/pagination.h"
#include "engine/extract/autoitem.h"
#include "engine/extract/extract.h"
#include "engine/propose/itemrules.h"
#include "engine/propose/listcandidates.h"
#include "engine/propose/propose.h"
#include "engine/propose/quietlog.h"
#include "engine/propose/sourcetags.h"
#include "net/urlops.h"
#include "rules/codepage.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>
#include <optional>

namespace mossgrove {

using namespace propose;

namespace {

// Item names used in proposals: ProposeItems names the title, body, time and author items with
// them, and itemFrom passes them on to ItemValues.
const QString kTitle = QStringLiteral("标题");
const QString kBody = QStringLiteral("正文");
const QString kTime = QStringLiteral("时间");
const QString kAuthor = QStringLiteral("作者");

// One sample page: its address, used to resolve and compare pagination links, and its source split
// into tags.
struct Sample
{
    QString url;
    SourceTags tags;
};

// The visible text between two tag indexes; link texts left out when asked.
QString textBetween(const SourceTags& s, int from, int to, bool withLinks = true)
{
    QString text;
    // inLink rises at each <a> start and falls at each </a>. While it is positive and withLinks is
    // false, text tags are skipped. The range is from up to, but not including, to.
    int inLink = 0;
    for (int k = from; k < to && k < s.size(); ++k) {
        const SourceTag& t = s.at(k);
        if (t.name == u"a")
            inLink += t.kind == SourceTag::Kind::Start ? 1 : t.kind == SourceTag::Kind::End ? -1 : 0;
        if (t.kind == SourceTag::Kind::Text && (withLinks || inLink <= 0))
            text += s.text(t);
    }
    return DecodeEntities(text).simplified();
}

ValueSpan innerSpan(const SourceTags& s, int start)
{
    // The element's content without its own tags: from the end of its start tag to the beginning
    // of its closing tag. An element with no closing tag gives an invalid span.
    const int close = s.closingTag(start);
    if (close < 0)
        return {};
    return {s.at(start).end, s.at(close).begin};
}

// Finds the item's value in one sample; an invalid span when the sample has none.
using Locator = std::function<ValueSpan(const SourceTags&)>;

// The headline extraction finds, where the page writes it as a text of its own.
ValueSpan titleByExtraction(const SourceTags& s)
{
    // Runs the article extractor on the whole source, then takes the first text tag whose decoded,
    // simplified text equals the extracted title exactly.
    const QString title = ExtractArticle(s.source()).title;
    if (title.isEmpty())
        return {};
    for (int k = 0; k < s.size(); ++k) {
        const SourceTag& t = s.at(k);
        if (t.kind != SourceTag::Kind::Text || DecodeEntities(s.text(t).toString()).simplified() != title)
            continue;
        // A text directly after a <title> start is the document title, not a headline in the page
        // body.
        if (k > 0 && s.at(k - 1).name == u"title")
            continue;
        const QStringView raw = s.text(t);
        // The span covers the trimmed text inside the raw tag, and lead is the offset of its first
        // non-blank character. Example: raw "  Foo " gives lead 2 and length 3.
        const int lead = int(raw.size() - raw.trimmed().size() == 0 ? 0 : raw.indexOf(raw.trimmed()));
        return {t.begin + lead, t.begin + lead + int(raw.trimmed().size())};
    }
    return {};
}

// One point for each full-width or ASCII sentence punctuation character in the text.
int punctuation(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        n += QStringView(u"，。！？；、：,.!?;").contains(c);
    return n;
}

// The element holding the body: one with a class or id (an id numbered per article is
// left out of the comparison) that every sample has once, whose text differs between the
// samples, that does not hold the headline nor names furniture, and holds the most
// running text outside links.
QList<ValueSpan> bodySpans(const std::vector<Sample>& samples, const QList<ValueSpan>& titles)
{
    // A key names an element across samples by tag name, class and id. Only start tags of the
    // listed block names can get one. An element gets no key if it has a hash-like class name, has
    // neither class nor digit-free id, or has a furniture name.
    auto keyOf = [](const SourceTags& s, const SourceTag& t) -> QString {
        static const QStringList blocks = {QStringLiteral("div"),     QStringLiteral("td"),
                                           QStringLiteral("article"), QStringLiteral("section"),
                                           QStringLiteral("main"),    QStringLiteral("span")};
        if (t.kind != SourceTag::Kind::Start || !blocks.contains(t.name))
            return {};
        const QString cls = s.attr(t, u"class");
        QString id = s.attr(t, u"id");
        for (const QString& c : cls.split(u' ', Qt::SkipEmptyParts)) {
            if (IsHashLikeName(c))
                return {};
        }
        static const QRegularExpression digit(QStringLiteral("\\d"));
        // An id holding any digit is taken as numbered per article and dropped from the key, so
        // "post-123" and "post-456" match by class alone.
        if (id.contains(digit))
            id.clear();
        if ((cls.isEmpty() && id.isEmpty()) || NamesFurniture(cls + u' ' + id))
            return {};
        return t.name + u'|' + cls + u'|' + id;
    };
    QList<QHash<QString, int>> perSample;
    for (const Sample& sample : samples) {
        QHash<QString, int> seen;
        for (int k = 0; k < sample.tags.size(); ++k) {
            const QString key = keyOf(sample.tags, sample.tags.at(k));
            if (!key.isEmpty())
                seen.insert(key, seen.contains(key) ? -1 : k);
        }
        perSample << seen;
    }
    QString bestKey;
    int bestScore = 0, bestStart = -1;
    // Candidates come from the first sample. Each must also be unique on every other sample,
    // because value(key, -1) gives -1 both for an absent key and for a repeated one.
    for (auto it = perSample.first().begin(); it != perSample.first().end(); ++it) {
        if (it.value() < 0)
            continue;
        int score = std::numeric_limits<int>::max();
        QSet<QString> texts;
        bool usable = true;
        for (size_t i = 0; i < samples.size() && usable; ++i) {
            const int k = perSample[qsizetype(i)].value(it.key(), -1);
            const SourceTags& s = samples[i].tags;
            const int close = k < 0 ? -1 : s.closingTag(k);
            if (close < 0) {
                usable = false;
                break;
            }
            const ValueSpan& title = titles.value(qsizetype(i));
            // An element that wholly encloses the sample's headline is wider than the body and is
            // rejected.
            if (title.valid() && s.at(k).end <= title.begin && s.at(close).begin >= title.end)
                usable = false;
            // text leaves out link texts and all keeps them. The check below compares their
            // lengths: an element with 30 characters outside links and 100 in all is rejected,
            // since 100 > 2*30+20 = 80.
            const QString text = textBetween(s, k + 1, close, false);
            const QString all = textBetween(s, k + 1, close, true);
            // Mostly links: a list, not an article.
            if (all.size() > 2 * text.size() + 20)
                usable = false;
            texts.insert(text);
            // The score is the weakest over all samples: the length of the non-link text plus ten
            // per punctuation mark. A block must therefore hold running text on every sample.
            // Example: 200 characters with 12 marks score 320.
            score = std::min(score, int(text.size()) + 10 * punctuation(text));
        }
        // With several samples, the same text on all of them is rejected, so at least two distinct
        // texts are needed. A score of 0 means some sample has no non-link text.
        if (!usable || (samples.size() > 1 && texts.size() < 2) || score == 0)
            continue;
        // On equal scores the element that starts later in the first sample wins. Between two
        // nested elements with the same text, that is the inner one.
        if (score > bestScore || (score == bestScore && it.value() > bestStart)) {
            bestKey = it.key();
            bestScore = score;
            bestStart = it.value();
        }
    }
    // When no key qualifies, every sample gets an invalid span. Otherwise each sample gets the
    // content of its unique element with the chosen key.
    QList<ValueSpan> out;
    for (size_t i = 0; i < samples.size(); ++i)
        out << (bestKey.isEmpty() ? ValueSpan{}
                                  : innerSpan(samples[i].tags, perSample[qsizetype(i)].value(bestKey)));
    return out;
}

// The headline of each sample: of its headings and title-named elements, one whose text
// the page's <title> holds, an h1 before an h2, and not one every sample shares (the
// site's logo).
QList<ValueSpan> titleSpans(const std::vector<Sample>& samples)
{
    // Class or id words that mark a title element. tit\b matches "tit" only when no word character
    // follows it.
    static const QRegularExpression word(QStringLiteral("title|tit\\b|headline|biaoti"),
                                         QRegularExpression::CaseInsensitiveOption);
    struct Candidate
    {
        ValueSpan span;
        QString text;
        int score;
    };
    QList<QList<Candidate>> all;
    for (const Sample& sample : samples) {
        const SourceTags& s = sample.tags;
        QString docTitle;
        // Only the first <title> element is used, and its text is read from the single tag after
        // its start (indexes k+1 to k+2).
        for (int k : s.startTags(u"title")) {
            docTitle = textBetween(s, k + 1, k + 2);
            break;
        }
        QList<Candidate> found;
        for (int k = 0; k < s.size(); ++k) {
            const SourceTag& t = s.at(k);
            if (t.kind != SourceTag::Kind::Start || t.name == u"title" || t.name == u"a")
                continue;
            const bool heading = t.name == u"h1" || t.name == u"h2";
            if (!heading && !word.match(s.attr(t, u"class") + u' ' + s.attr(t, u"id")).hasMatch())
                continue;
            const int close = s.closingTag(k);
            const QString text = close > k ? textBetween(s, k + 1, close) : QString();
            // Texts shorter than 2 or longer than 100 characters are not taken as headlines.
            if (text.size() < 2 || text.size() > 100)
                continue;
            // Example: an h1 of 12 characters that the document title contains scores 2 + 1 + 3 +
            // 4 = 10. A title-classed div of 5 characters scores 0.
            int score = (t.name == u"h1"   ? 2
                         : t.name == u"h2" ? 1
                                           : 0) +
                        (text.size() >= 6 ? 1 : 0) + (text.size() >= 10 ? 3 : 0);
            if (!docTitle.isEmpty() && docTitle.contains(text))
                score += 4;
            found.append({innerSpan(s, k), text, score});
        }
        all << found;
    }
    QList<ValueSpan> out;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Candidate* best = nullptr;
        for (const Candidate& c : all[i]) {
            // A candidate whose text also appears among every other sample's candidates counts as
            // shared and is skipped. With a single sample nothing is shared.
            bool shared = all.size() > 1;
            for (qsizetype j = 0; j < all.size() && shared; ++j) {
                if (j == i)
                    continue;
                shared = std::any_of(all[j].begin(), all[j].end(),
                                     [&](const Candidate& o) { return o.text == c.text; });
            }
            // Among the highest scores, the first candidate wins, since a later one must score
            // strictly more. A sample with no usable candidate gets an invalid span.
            if (!shared && c.span.valid() && (!best || c.score > best->score))
                best = &c;
        }
        out << (best ? best->span : ValueSpan{});
    }
    return out;
}

// The first text matching the pattern (group 1, or the whole match) outside links,
// after `from`.
ValueSpan textMatch(const SourceTags& s, const QRegularExpression& pattern, int from)
{
    // inLink is tracked from tag 0, not from from, so a link opened before from still hides the
    // text after it.
    int inLink = 0;
    for (int k = 0; k < s.size(); ++k) {
        const SourceTag& t = s.at(k);
        if (t.name == u"a")
            inLink += t.kind == SourceTag::Kind::Start ? 1 : t.kind == SourceTag::Kind::End ? -1 : 0;
        if (t.kind != SourceTag::Kind::Text || t.begin < from || inLink > 0)
            continue;
        const QRegularExpressionMatch m = pattern.match(s.text(t));
        if (!m.hasMatch())
            continue;
        // The span points into the source: the text tag's start plus the match offsets within that
        // text. A pattern with a group reports only group 1, such as the name after "作者：".
        const int group = pattern.captureCount() >= 1 ? 1 : 0;
        return {t.begin + int(m.capturedStart(group)), t.begin + int(m.capturedEnd(group))};
    }
    return {};
}

QStringList sourcesOf(const std::vector<Sample>& samples)
{
    QStringList out;
    for (const Sample& s : samples)
        out << s.tags.source();
    return out;
}

// The item from spans found on every sample: a rule with stable text around the value,
// else extraction.
ItemProposal itemFrom(const QString& name, const std::vector<Sample>& samples, const QList<ValueSpan>& spans)
{
    ItemProposal item;
    item.name = name;
    // ContextRule is given every sample's source together with its span. An empty result means no
    // rule with stable surrounding text was found, and the item falls back to the automatic rule.
    item.rule = ContextRule(sourcesOf(samples), spans);
    if (item.rule.isEmpty()) {
        item.rule = QString::fromUtf16(kAutoRule);
        item.automatic = true;
    }
    // Values come from applying the chosen rule, of either kind, to each sample source.
    item.values = ItemValues(name, item.rule, sourcesOf(samples));
    return item;
}

QList<ValueSpan> locateAll(const std::vector<Sample>& samples, const Locator& locate)
{
    QList<ValueSpan> out;
    for (const Sample& s : samples)
        out << locate(s.tags);
    return out;
}

bool allValid(const QList<ValueSpan>& spans)
{
    // An empty list does not count as all valid.
    return !spans.isEmpty() &&
           std::all_of(spans.begin(), spans.end(), [](const ValueSpan& s) { return s.valid(); });
}

// The pagination area and link rules when the samples link to further pages of
// themselves.
void proposePagination(const std::vector<Sample>& samples, ArticleProposal& out)
{
    // The first link, in sample order, whose text is "2" or starts with "下一页" and that resolves to
    // another page in the sample's directory defines both rules.
    QString area, link;
    for (const Sample& sample : samples) {
        const SourceTags& s = sample.tags;
        for (int a : s.startTags(u"a")) {
            const int close = s.closingTag(a);
            const QString text = close > a ? textBetween(s, a + 1, close) : QString();
            if (text != u"2" && !text.startsWith(QStringLiteral("下一页")))
                continue;
            const QString href = s.attr(s.at(a), u"href");
            const QString target = ComposeLink(href, sample.url);
            if (href.isEmpty() || target == sample.url ||
                UrlDirectory(ToNarrow(target)) != UrlDirectory(ToNarrow(sample.url)))
                continue;
            // The nearest enclosing element with a name of its own holds the page links.
            int depth = 0, container = -1;
            // Walks back from the link. depth counts elements closed on the way, so their starts
            // are passed over. a and span tags, and br and img starts, are ignored. The first
            // unclosed ancestor with a class or id becomes the container. An unclosed ancestor
            // without either ends the search with no container.
            for (int k = a - 1; k >= 0 && container < 0; --k) {
                const SourceTag& t = s.at(k);
                if (t.kind == SourceTag::Kind::End && t.name != u"a" && t.name != u"span")
                    ++depth;
                else if (t.kind == SourceTag::Kind::Start && t.name != u"a" && t.name != u"span" &&
                         t.name != u"br" && t.name != u"img") {
                    if (depth > 0)
                        --depth;
                    else if (!s.attr(t, u"class").isEmpty() || !s.attr(t, u"id").isEmpty())
                        container = k;
                    else
                        break;
                }
            }
            if (container < 0)
                continue;
            const QString open = s.text(s.at(container)).toString();
            // The area rule is the container's start tag as written, the content placeholder and
            // the matching end tag, for example <div class="pages"><%content%></div>.
            area = open + QStringLiteral("<%content%></") + s.at(container).name + u'>';
            QString raw = s.text(s.at(a)).toString();
            for (const SourceAttr& attr : s.at(a).attrs) {
                if (attr.name == u"href" && attr.valueBegin >= 0) {
                    // The link rule is the link's start tag with its href value replaced by the
                    // file id placeholder. valueBegin and valueEnd are source offsets, so they are
                    // made relative to the tag's start.
                    raw.replace(attr.valueBegin - s.at(a).begin, attr.valueEnd - attr.valueBegin,
                                QStringLiteral("<%fileid%>"));
                    break;
                }
            }
            link = raw;
            break;
        }
        if (!area.isEmpty())
            break;
    }
    if (area.isEmpty())
        return;
    // The rules must find the page links on every paginated sample.
    QuietLog quiet;
    TRDataCj rule;
    rule.RLpage = area;
    rule.RLpageurl = link;
    for (const Sample& sample : samples) {
        // A sample whose source lacks the area's opening part is taken as not paginated and
        // skipped. Every other sample must yield the area and non-blank links, or no pagination is
        // proposed.
        if (!sample.tags.source().contains(area.section(QStringLiteral("<%content%>"), 0, 0)))
            continue;
        const std::optional<QString> found = PaginationArea(rule, sample.tags.source());
        if (!found || PaginationLinks(rule, *found).trimmed().isEmpty())
            return;
    }
    out.pagination = area;
    out.paginationLinks = link;
}

std::vector<Sample> samplesOf(const std::vector<SamplePage>& pages)
{
    std::vector<Sample> out;
    // Each page is split into tags once here, and every locator reuses the result.
    for (const SamplePage& p : pages)
        out.push_back({p.url, SourceTags(p.page)});
    return out;
}

const QRegularExpression& datePattern()
{
    // A date: a 19xx or 20xx year; month and day separated by -, /, . or the Chinese year and
    // month marks; an optional 日; and an optional hour:minute[:second] with ASCII or full-width
    // colons. Group 1 is the whole date.
    static const QRegularExpression p(QStringLiteral(
        "((?:19|20)\\d\\d[-/年.]\\d{1,2}[-/月.]\\d{1,2}日?(?:\\s*\\d{1,2}[:：]\\d{2}(?:[:：]\\d{2})?)?)"));
    return p;
}

const QRegularExpression& authorPattern()
{
    // An author: one of the labels, a colon, then as group 1 up to 20 characters. The group stops
    // before a blank, <, |, a comma, a colon or a full-width space.
    static const QRegularExpression p(
        QStringLiteral("(?:作者|编辑|责任编辑|记者)[：:]\\s*([^\\s<　|，,：:]{1,20})"));
    return p;
}

} // namespace

ArticleProposal ProposeItems(const std::vector<SamplePage>& pages)
{
    ArticleProposal out;
    // No pages give a proposal with no items.
    if (pages.empty())
        return out;
    const std::vector<Sample> samples = samplesOf(pages);

    // Headlines are first sought among headings and title-named elements. If any sample lacks one,
    // all are sought again by extraction. If that also fails on any sample, every sample gets an
    // invalid span.
    QList<ValueSpan> titles = titleSpans(samples);
    if (!allValid(titles))
        titles = locateAll(samples, titleByExtraction);
    if (!allValid(titles))
        titles = QList<ValueSpan>(qsizetype(samples.size()));
    out.items.push_back(itemFrom(kTitle, samples, titles));

    // The body search uses the title spans to reject containers that enclose the headline. Unless
    // every sample has a body, all body spans are made invalid.
    const QList<ValueSpan> bodies = bodySpans(samples, titles);
    out.items.push_back(
        itemFrom(kBody, samples, allValid(bodies) ? bodies : QList<ValueSpan>(bodies.size())));

    // Time and author: proposed where the samples state them, after the headline.
    for (const auto& [name, pattern] :
         {std::pair{kTime, &datePattern()}, std::pair{kAuthor, &authorPattern()}}) {
        QList<ValueSpan> spans;
        for (qsizetype i = 0; i < qsizetype(samples.size()); ++i) {
            // The search starts after the headline's end, or at the start of the source when the
            // sample has no headline.
            const int start = titles.value(i).valid() ? titles.value(i).end : 0;
            spans << textMatch(samples[size_t(i)].tags, *pattern, start);
        }
        // An item that no sample states is not proposed. One that only some samples state is
        // proposed with invalid spans for all samples.
        if (std::none_of(spans.begin(), spans.end(), [](const ValueSpan& s) { return s.valid(); }))
            continue;
        out.items.push_back(
            itemFrom(name, samples, allValid(spans) ? spans : QList<ValueSpan>(spans.size())));
    }
    proposePagination(samples, out);
    return out;
}

ItemProposal CorrectItem(const std::vector<SamplePage>& pages, const QString& itemName, int sampleIndex,
                         const QString& clickedText)
{
    ItemProposal item;
    item.name = itemName;
    const std::vector<Sample> samples = samplesOf(pages);
    // Simplified so that it compares with textBetween's simplified output.
    const QString wanted = clickedText.simplified();
    if (sampleIndex < 0 || size_t(sampleIndex) >= samples.size() || wanted.isEmpty())
        return item;
    // The smallest element of the clicked sample whose text is the clicked text (or, for
    // a text cut short, holds it).
    const SourceTags& clicked = samples[size_t(sampleIndex)].tags;
    int best = -1, bestLength = std::numeric_limits<int>::max();
    for (int k = 0; k < clicked.size(); ++k) {
        const SourceTag& t = clicked.at(k);
        if (t.kind != SourceTag::Kind::Start)
            continue;
        const int close = clicked.closingTag(k);
        if (close < 0)
            continue;
        const QString text = textBetween(clicked, k + 1, close);
        if (!text.contains(wanted))
            continue;
        // An element whose text equals the clicked text is ranked by its length. One that only
        // contains the text gets 100000 added, so any exact match beats any containing one. On a
        // tie the later start tag wins, which is the innermost of nested elements with the same
        // text.
        const int length = int(text.size()) + (text == wanted ? 0 : 100000);
        if (length < bestLength || (length == bestLength && k > best)) {
            best = k;
            bestLength = length;
        }
    }
    // When no element holds the clicked text, the item falls back to the automatic rule.
    if (best < 0) {
        item.rule = QString::fromUtf16(kAutoRule);
        item.automatic = true;
        item.values = ItemValues(itemName, item.rule, sourcesOf(samples));
        return item;
    }
    // The same element on the other samples: the same start tag, once on the page; the
    // samples without it are left out of the rule's making.
    const QString open = clicked.text(clicked.at(best)).toString();
    std::vector<Sample> used;
    QList<ValueSpan> spans;
    for (const Sample& sample : samples) {
        int found = -1, count = 0;
        for (int k = 0; k < sample.tags.size(); ++k) {
            if (sample.tags.at(k).kind == SourceTag::Kind::Start &&
                sample.tags.text(sample.tags.at(k)) == open) {
                ++count;
                found = k;
            }
        }
        // The clicked sample always uses the clicked element, even when its start tag occurs
        // several times there.
        if (&sample == &samples[size_t(sampleIndex)]) {
            found = best;
            count = 1;
        }
        // Samples where the start tag is absent or repeated are left out. used and spans stay in
        // step, one span per used sample.
        if (count == 1) {
            used.push_back(sample);
            spans << innerSpan(sample.tags, found);
        }
    }
    item.rule = ContextRule(sourcesOf(used), spans);
    if (item.rule.isEmpty()) {
        // On the clicked sample alone.
        item.rule = ContextRule({clicked.source()}, {innerSpan(clicked, best)});
    }
    // With no rule from all matching samples nor from the clicked one alone, the automatic rule is
    // used.
    if (item.rule.isEmpty()) {
        item.rule = QString::fromUtf16(kAutoRule);
        item.automatic = true;
    }
    // Values are computed on all samples, including those left out of making the rule.
    item.values = ItemValues(itemName, item.rule, sourcesOf(samples));
    return item;
}

} // namespace mossgrove
