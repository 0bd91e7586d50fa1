#include "engine/extract/extract.h"

#include "engine/extract/classnames.h"
#include "engine/extract/htmltree.h"
#include "engine/extract/pagehints.h"
#include "engine/extract/render.h"
#include "engine/extract/scoring.h"
#include "engine/extract/textmeasure.h"

namespace mossgrove {

using namespace extract;

namespace {

// The weakest container still taken for an article: a short notice of three sentences
// scores about twice this, a list of links well below it.
constexpr double kMinScore = 8.0;
// Fewer body characters than this is no article, unless they form sentences: a short
// article of two sentences under its headline is still one.
constexpr int kMinChars = 40;
constexpr int kMinSentenceChars = 6;

bool enoughText(int chars, int punct)
{
    return chars >= kMinChars || (punct > 0 && chars >= kMinSentenceChars);
}

QString collapsedText(const xmlNode* n)
{
    return QString::fromStdString(CollapseBlanks(TextOf(n)));
}

QStringList headingTexts(xmlNode* body)
{
    QStringList h1, h2;
    for (xmlNode* n = body; n; n = NextNode(n, body)) {
        if (!IsElement(n))
            continue;
        const std::string_view t = Name(n);
        if (t == "h1")
            h1.append(collapsedText(n));
        else if (t == "h2" || t == "h3")
            h2.append(collapsedText(n));
    }
    return h1 + h2;
}

// The text that follows the headline up to the first paragraph of running text: where
// pages state time, source and author.
QString textAfterHeading(xmlNode* body, const QString& title)
{
    xmlNode* heading = nullptr;
    for (xmlNode* n = body; n && !heading; n = NextNode(n, body))
        if (IsElement(n) && IsHeadingTag(Name(n)) && collapsedText(n) == title)
            heading = n;
    if (!heading)
        return {};
    std::string text;
    for (xmlNode* n = NextNode(heading, body, false); n && text.size() < 600; n = NextNode(n, body)) {
        if (n->type != XML_TEXT_NODE)
            continue;
        const NodeInfo* parent = InfoOf(n->parent);
        if (parent && parent->ownChars >= 40 && parent->ownPunct >= 2)
            break;
        text += Content(n);
        text += ' ';
    }
    return QString::fromStdString(CollapseBlanks(text));
}

// Where a page sets no headline element, the lines just above the article hold the byline.
QString textBefore(xmlNode* body, const xmlNode* content)
{
    std::vector<std::string_view> last;
    for (xmlNode* n = body; n && n != content; n = NextNode(n, body)) {
        if (n->type == XML_TEXT_NODE && CountChars(Content(n)) > 0) {
            last.push_back(Content(n));
            if (last.size() > 12)
                last.erase(last.begin());
        }
    }
    std::string text;
    for (const std::string_view t : last) {
        text += t;
        text += ' ';
    }
    return QString::fromStdString(CollapseBlanks(text));
}

QString whyNothing(const PageHints& hints, int bodyChars, double bodyLinkDensity)
{
    if (hints.hasPassword)
        return QStringLiteral("未找到正文：页面像是登录页");
    if (bodyChars == 0)
        return QStringLiteral("页面为空");
    if (bodyLinkDensity > 0.35)
        return QStringLiteral("未找到正文：页面像是文章列表");
    return QStringLiteral("未找到正文：页面上没有成段的文字");
}

// The article from the page's JSON-LD articleBody alone: its lines become paragraphs.
bool fromStatedBody(const PageHints& hints, const QString& title, ExtractedArticle& out)
{
    QStringList lines;
    for (const QString& line : hints.bodyText.split(u'\n'))
        if (const QString l = line.simplified(); !l.isEmpty())
            lines.append(l);
    const std::string text = lines.join(u'\n').toStdString();
    if (lines.isEmpty() || !enoughText(CountChars(text), CountPunct(text)))
        return false;
    out.title = title;
    out.text = lines.join(u'\n');
    for (const QString& l : lines)
        out.html += QStringLiteral("<p>") + l.toHtmlEscaped() + QStringLiteral("</p>\n");
    out.html = out.html.trimmed();
    out.date = FindDate(hints.metaDate);
    out.author = hints.metaAuthor;
    return true;
}

} // namespace

ExtractedArticle ExtractArticle(const QString& page)
{
    const QByteArray utf8 = page.toUtf8();
    return ExtractArticleUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

ExtractedArticle ExtractArticleUtf8(std::string_view utf8)
{
    ExtractedArticle out;
    const HtmlDoc doc = ParseHtml(utf8);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        out.failure = QStringLiteral("页面为空");
        return out;
    }
    const PageHints hints = CollectHints(root);
    RemoveFurniture(root);
    xmlNode* body = FindElement(root, "body");
    if (!body)
        body = root;

    const QString title = ChooseTitle(hints, headingTexts(body));
    const Scorer scorer(body);
    const QString afterHeading = textAfterHeading(body, title);
    const NodeInfo& bodyInfo = *InfoOf(body);
    std::vector<xmlNode*> content = scorer.ChooseContent(kMinScore);
    int chars = 0, punct = 0;
    for (const xmlNode* n : content) {
        chars += InfoOf(n)->chars;
        punct += InfoOf(n)->punct;
    }
    // A login form beside a paragraph of help text is still a login page.
    if (content.empty() || !enoughText(chars, punct) || (hints.hasPassword && chars < 300)) {
        // A page whose script draws the article may carry it whole in its JSON-LD.
        if (!hints.hasPassword && fromStatedBody(hints, title, out))
            return out;
        out.failure = whyNothing(hints, bodyInfo.chars, LinkDensity(bodyInfo));
        return out;
    }
    if (IsEntryOfList(content.front())) {
        out.failure = QStringLiteral("未找到正文：页面像是文章列表");
        return out;
    }

    QStringList byline;
    for (xmlNode* n : content)
        scorer.Clean(n, title, byline);
    const Rendered r = Render(content);
    out.text = QString::fromStdString(r.text).trimmed();
    if (!enoughText(CountChars(r.text), CountPunct(r.text))) {
        out.failure = whyNothing(hints, bodyInfo.chars, LinkDensity(bodyInfo));
        out.text.clear();
        return out;
    }
    out.title = title;
    out.html = QString::fromStdString(r.html).trimmed();

    const QString bylineText = (afterHeading.isEmpty() ? textBefore(body, content.front()) : afterHeading) +
                               QLatin1Char(' ') + byline.join(QLatin1Char(' '));
    out.date = FindDate(hints.metaDate);
    if (out.date.isEmpty())
        out.date = FindDate(bylineText);
    out.author = hints.metaAuthor;
    if (out.author.isEmpty())
        out.author = FindAuthor(bylineText);
    if (out.author.isEmpty())
        out.author = FindReporterInLead(out.text.left(80));
    return out;
}

} // namespace mossgrove
