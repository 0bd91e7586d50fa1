// The list tests of the rule editor: list URL, page, area, analysis and article URL.

#include "engine/collect/liststage.h"
#include "engine/collect/ruletest.h"
#include "engine/collect/ruletestreport.h"
#include "engine/enginecontext.h"
#include "rules/codepage.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <QRandomGenerator>

namespace mossgrove {

using ruletest::EngineScope;
using ruletest::Report;

namespace {

// The caption of a field of the list analysis rule, as the tag menus name it.
QString fieldCaption(const QByteArray& field)
{
    // Every caption ends with the field's tag; an itemdata field keeps what follows the eight
    // letters itemdata, e.g. itemdata2 shows 2, and an unknown field shows its own name.
    const QString tag = QStringLiteral("（<%") + ToWide(field) + QStringLiteral("%>）：");
    if (field == "fileid")
        return QStringLiteral("文章地址") + tag;
    if (field == "title")
        return QStringLiteral("文章标题") + tag;
    if (field == "litpic")
        return QStringLiteral("缩略图") + tag;
    if (field == "content")
        return QStringLiteral("项目内容") + tag;
    if (field.startsWith("itemdata"))
        return QStringLiteral("附加信息") + ToWide(field.mid(8)) + tag;
    return ToWide(field) + tag;
}

// Entries are separated by an empty report line; each field shows its caption in teal, then its
// value.
void reportEntries(Report& report, const Tregpara& matches)
{
    report.line(QStringLiteral(">>列表分析结果："), LogColour::Green);
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (i > 0)
            report.line(QStringLiteral("\r\n"));
        for (const Tsubpara& field : matches.at(i)) {
            report.line(fieldCaption(field.name), LogColour::Teal);
            report.line(ToWide(field.value));
        }
    }
    report.end();
}

} // namespace

// Each stage reports its result and stops at the first failure; depth decides how far the test
// goes, and every shallower stage always runs first.
bool TestListRule(EngineContext& ctx, const TRDataCj& rule, ListTest depth, LogSink& out, QString* articleUrl)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    TRDataFile file;
    file.cj = rule;

    // The stage's own expansion on a copy: the counters advance only there.
    QString urllist = rule.Urllist;
    // Only the local copy of Urllist is advanced, so the rule passed in keeps its counters; no URL
    // or a blank one fails the test.
    const std::optional<QString> url = NextListUrl(urllist, ctx.clock);
    if (!url || url->trimmed().isEmpty())
        return report.fail(QStringLiteral(">>错误：未取得有效的列表网址，请检查规则设置！"));
    report.block(QStringLiteral(">>列表网址："), *url, LogColour::Blue);
    file.listlink = *url;

    bool reached = false;
    // reached separates an address that could not be fetched from one that answered with an empty
    // page.
    const QString page = FetchListPage(ctx, file, &reached);
    if (!reached)
        return report.fail(QStringLiteral(">>错误：访问列表网址失败！"));
    if (page.isEmpty())
        return report.fail(QStringLiteral(">>错误：未采集到列表网页！"));

    // A missing area rule is only a warning; the area still comes from ExtractListArea and only an
    // empty area fails.
    if (rule.RLlist.isEmpty())
        report.warn(QStringLiteral(">>警告：未设置列表区域规则！"));
    const QString area = ExtractListArea(file, page);
    if (area.isEmpty())
        return report.fail(QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！"));
    if (!rule.RLlist.isEmpty())
        report.line(QStringLiteral(">>列表区域规则分析完成。"), LogColour::Green);
    report.block(QStringLiteral(">>列表区域（<%content%>）："), area);
    if (depth == ListTest::Area)
        return true;

    // The analysis rule must carry the article address tag, whatever case it is written in, before
    // any entry is matched.
    if (!ContainsNoCase(rule.RLlisttitle, u"<%fileid%>"))
        return report.fail(QStringLiteral(">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"));
    const Tregpara matches = MatchNamedFields(rule.RLlisttitle, area, true);
    if (matches.isEmpty())
        return report.fail(QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！"));
    reportEntries(report, matches);
    if (depth == ListTest::Analysis)
        return true;

    if (rule.Urlfile.trimmed().isEmpty())
        report.warn(QStringLiteral(">>警告：无有效文章网址合成规则"));
    ListItems items;
    // ExtractListItems takes a generator, seeded here from the engine clock's ticks; only the
    // first composed link is reported and returned.
    QRandomGenerator rng(static_cast<quint32>(ctx.clock.ticks()));
    ExtractListItems(file, area, items, rng);
    // No links means no entry passed the list stage's checks; the message points to the title
    // length range and the address tag.
    if (items.links.isEmpty())
        return report.fail(
            QStringLiteral(">>错误：没有符合条件的列表项，请检查标题字数范围及文章地址标记！"));
    report.block(QStringLiteral(">>文章网址合成："), items.links.first(), LogColour::Blue);
    if (articleUrl)
        *articleUrl = items.links.first();
    return true;
}

} // namespace mossgrove
