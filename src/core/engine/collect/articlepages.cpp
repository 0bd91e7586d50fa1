/*
 * Walks an article's collection pages level by level and keeps what each level gives.
 * CollectArticlePages fetches the article link as level 1, stores each page with KeepArticlePage,
 * and asks NextLevelUrl for the next address, read from that level's rule and URL template.
 * ExpandLevelTemplate fills in that template. NarrowPageSource lets later item matching reuse the
 * narrow form made at fetch time instead of converting the page again. Levels are 1-based in
 * file.pageUrls and file.pageSources, which are grown to hold every level.
 */
#include "engine/collect/articlepages.h"

#include "base/log.h"
#include "engine/collect/loginhints.h"
#include "engine/enginecontext.h"
#include "net/pagefetch.h"
#include "net/urlops.h"
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

namespace mossgrove {

QString ExpandLevelTemplate(const QString& templ, const QList<QPair<QString, QString>>& fields,
                            const TRDataFile& file)
{
    // Each captured field replaces its <%name%> tag without regard to case. For example, field
    // "id" with value "42" turns "show.php?i=<%id%>" into "show.php?i=42".
    QString out = templ;
    for (const auto& [name, value] : fields)
        out = ReplaceNoCase(out, QString(QStringLiteral("<%") + name + QStringLiteral("%>")), value);
    // The list-data tags are built only when a "<[" tag is left, so templates without one skip the
    // three ExtractBlock calls on the paras.
    if (ContainsNoCase(out, u"<[")) {
        const std::pair<QString, QString> refs[] = {
            {items::kArticleUrl, file.link},
            {items::kTitle, file.listTitle},
            {items::kThumbnail, file.litpic},
            {items::kExtra1, ExtractBlock(items::kExtra1, file.paras)},
            {items::kExtra2, ExtractBlock(items::kExtra2, file.paras)},
            {items::kExtra3, ExtractBlock(items::kExtra3, file.paras)},
        };
        for (const auto& [name, value] : refs)
            out = ReplaceNoCase(out, ItemTag(name), value);
    }
    return out;
}

void KeepArticlePage(TRDataFile& file, qsizetype k, const QString& text, QByteArray narrow)
{
    // Both lists are grown separately so that k is a valid index in each; narrowPages can be
    // shorter than pageSources when pages were set some other way.
    if (file.pageSources.size() <= k)
        file.pageSources.resize(k + 1);
    if (file.narrowPages.size() <= k)
        file.narrowPages.resize(k + 1);
    file.pageSources[k] = text;
    // A caller that has no narrow form gets one converted here.
    if (narrow.isEmpty())
        narrow = ToNarrow(text);
    // The kept source shares its buffer with pageSources[k], and NarrowPageSource later tests
    // exactly that.
    file.narrowPages[k] = {text, std::move(narrow)};
}

QByteArray NarrowPageSource(const TRDataFile& file, qsizetype k)
{
    // value() gives an empty page for a k out of range.
    const QString page = file.pageSources.value(k);
    if (k >= 0 && k < file.narrowPages.size()) {
        // Shared data that nobody can change while the kept copy holds it: the same text.
        const TRDataFile::NarrowPage& kept = file.narrowPages.at(k);
        // The shared buffer, the data pointer and the size must all match, so a page that was
        // replaced or edited since it was kept is converted afresh.
        if (kept.source.isSharedWith(page) && kept.source.constData() == page.constData() &&
            kept.source.size() == page.size())
            return kept.narrow;
    }
    return ToNarrow(page);
}

std::optional<QByteArray> NextLevelUrl(const TRDataFile& file, const QString& level, const QString& text,
                                       const QByteArray& pageUrl, bool trimRules)
{
    // The level's rule is the block named after the level in pagesrule.
    QString rule = ExtractBlock(level, file.cj.pagesrule);
    if (trimRules)
        rule = TrimControl(rule);
    const Tregpara matches = MatchNamedFields(rule, text, false);
    // Only the first match's fields are used; no match, or a first match with no fields, gives
    // nothing.
    if (matches.isEmpty() || matches.first().isEmpty())
        return std::nullopt;
    QList<QPair<QString, QString>> fields;
    LogLine(Pane::Analysis, QStringLiteral(">>下级页面分析"), LogColour::Blue);
    for (const Tsubpara& f : matches.first()) {
        fields.append({ToWide(f.name), ToWide(f.value)});
        LogLine(Pane::Analysis, ToWide(f.name) + QStringLiteral("："), LogColour::Teal);
        LogLine(Pane::Analysis, ToWide(f.value) + QStringLiteral("\r\n"));
    }
    LogBlockEnd(Pane::Analysis);
    QString templ = ExtractBlock(level, file.cj.pagesurl).trimmed();
    if (!templ.isEmpty())
        templ = ExpandLevelTemplate(templ, fields, file);
    // A relative result is resolved against the address of the page it was read from.
    const QByteArray url = ResolveUrl(TidyUrl(ToNarrow(templ)), pageUrl);
    LogLine(Pane::Analysis, QStringLiteral(">>下级页面网址合成:"), LogColour::Blue);
    LogLine(Pane::Analysis, ToWide(url));
    LogBlockEnd(Pane::Analysis);
    return url;
}

bool CollectArticlePages(EngineContext& ctx, TRDataFile& file)
{
    // Each line of pagesname names one level, so n levels take indices 1..n and the lists are
    // sized n + 1.
    QStringList levels = SplitLines(file.cj.pagesname);
    for (QString& l : levels)
        l = TrimControl(l);
    const qsizetype n = levels.size();
    if (file.pageUrls.size() < n + 1)
        file.pageUrls.resize(n + 1);
    if (file.pageSources.size() < n + 1)
        file.pageSources.resize(n + 1);

    // Level 1 is always the article link; each later level is the URL read from the page before
    // it.
    QByteArray url = ToNarrow(file.link);
    for (qsizetype k = 1; k <= n; ++k) {
        const QString& name = levels.at(k - 1);
        LogLine(Pane::Info, QStringLiteral("执行：开始采集页面： ") + ToWide(url));
        // Recorded before the fetch, so a level that fails still shows the address that was tried.
        file.pageUrls[k] = ToWide(url);
        StageFetchHooks hooks;
        // A failed access is counted in ctx.run.failedAccessCount and explained in the info pane.
        hooks.onFailure = [&ctx] {
            ++ctx.run.failedAccessCount;
            LogLine(Pane::Info, QStringLiteral("错误：访问采集页网址失败！"), LogColour::Red);
            LogLine(Pane::Info,
                    QStringLiteral(
                        "提示：请使用采集规则-列表设置中的测试工具检查列表分析规则以及文章网址合成栏！"),
                    LogColour::Green);
        };
        NetworkContext net = ctx.net();
        const QByteArray referer = url;
        QByteArray narrow;
        const std::optional<QString> text = FetchStagePage(net, file.cj, url, referer, hooks, &narrow);
        // No text: the fetch failed (the hook has logged it) or the run was stopped.
        if (!text)
            return false;
        // An empty page fails the whole walk, just as a failed fetch does.
        if (text->isEmpty()) {
            LogLine(Pane::Info, QStringLiteral("错误：采集结果为空！"), LogColour::Red);
            LogLine(Pane::Info, QStringLiteral("提示：请检查采集的目标网址是否能正常访问"), LogColour::Green);
            return false;
        }
        file.pageUrls[k] = ToWide(url);
        KeepArticlePage(file, k, *text, std::move(narrow));
        NoteCollectionLoginPage(file, *text);
        LogLine(Pane::Code, QStringLiteral(">>") + file.pageUrls[k] + QStringLiteral("页面源文件:"),
                LogColour::Blue);
        LogLine(Pane::Code, *text);
        LogBlockEnd(Pane::Code);
        LogLine(Pane::Info, QStringLiteral("状态：采集页面完成"));
        // The last level needs no next address.
        if (k == n)
            break;

        const std::optional<QByteArray> next =
            NextLevelUrl(file, name, *text, url, ctx.settings.base.istrimrule);
        // A missing next level ends the walk but still returns true; the later levels keep empty
        // sources, so items on them get no value.
        if (!next) {
            LogLine(Pane::Info, QStringLiteral("警告：获取下级采集页网址失败，部分数据项将无法取值！"),
                    LogColour::Green);
            break;
        }
        url = *next;
    }
    return true;
}

} // namespace mossgrove
