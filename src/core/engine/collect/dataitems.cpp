/*
 * Turns an article's fetched pages into item values. ResolveTitleItem extracts the title, then
 * fixes its URLs, tidies it, can rewrite it, tests it for keywords and sensitive words, and checks
 * its length. AnalyseDataItems works in two passes: the first extracts each used item's raw value
 * and keeps its narrow form in a KeptNarrow; after CollectPagination, the second decodes, tidies,
 * fixes URLs, rewrites, tests the content and trims. Both return 0, 1 or 2 as the header states.
 * Multiple captures are joined by #-0-#, which the trimming and URL fixing treat as part
 * boundaries.
 */
#include "engine/collect/dataitems.h"

#include "base/log.h"
#include "base/messagepump.h"
#include "engine/collect/articlepages.h"
#include "engine/collect/itemurls.h"
#include "engine/collect/loginhints.h"
#include "engine/collect/pagination.h"
#include "engine/enginecontext.h"
#include "engine/extract/autoitem.h"
#include "engine/publish/intermediate.h"
#include "rules/codecs.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"
#include "rules/tidy.h"

namespace mossgrove {

namespace {

// The separator's wide and narrow forms must be the same text, since narrow captures are joined
// with one and wide values are split by the other.
const QString kSeparator = QStringLiteral("#-0-#");
const QByteArray kNarrowSeparator = QByteArrayLiteral("#-0-#");

// Whether the #-0-# separator occurs: a vectorised search for its '#', rare in a page,
// instead of a search for the whole text.
bool hasSeparator(QStringView value)
{
    // Each '#' is tested as the start of a separator. In "a#b#-0-#c", the '#' at 1 fails and the
    // one at 3 matches.
    for (qsizetype at = value.indexOf(u'#'); at >= 0; at = value.indexOf(u'#', at + 1)) {
        // Near the end, mid gives a shorter view, which cannot equal the separator.
        if (value.mid(at, kSeparator.size()) == kSeparator)
            return true;
    }
    return false;
}

bool isBlank(const QString& s)
{
    return s.trimmed().isEmpty();
}

bool isBlankChar(QChar c)
{
    // What \s matches in the rule language, plus the full-width blank.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' ||
           c == QChar(0x3000);
}

void analysisBlock(const QString& heading, const QString& value)
{
    LogLine(Pane::Analysis, heading, LogColour::Blue);
    LogLine(Pane::Analysis, value);
    LogBlankLine(Pane::Analysis);
}

// The item's tidy group. A rule that fails (a bad pattern, or one that hits the engine's
// limits on this value) leaves the value as it was; the work log says which rule.
QString tidy(EngineContext& ctx, const TRDataFile& file, const TRParaItem& item, const QString& value)
{
    QList<TidyProblem> problems;
    const QString tidied =
        ApplyTidyGroup(file.cj.zhengliitem, value, item.tidyGroup, &file, ctx.clock, &problems);
    for (const TidyProblem& p : problems) {
        QString find = p.find.simplified();
        // A long rule is cut to 100 characters plus an ellipsis, so the warning stays readable.
        if (find.size() > 100)
            find = find.left(100) + QStringLiteral("…");
        LogLine(Pane::Info,
                QStringLiteral("警告：数据项 [%1] 的整理组 [%2] 有一条规则未能执行（%3），已跳过：")
                    .arg(item.name, item.tidyGroup, p.error),
                LogColour::Purple);
        LogLine(Pane::Info, QStringLiteral("      ") + find, LogColour::Purple);
    }
    return tidied;
}

QString pageUrlOf(const TRDataFile& file, const TRParaItem& item)
{
    // An item whose pageIndex is out of range gets an empty page URL.
    return file.pageUrls.value(item.pageIndex);
}

QString rewrite(EngineContext& ctx, Tsynthread& worker, const TRDataFile& file, const QString& value)
{
    return RewriteWithSynonyms(worker, ctx.run, ctx.net().readTimeout(), value, file.key.synword,
                               file.key.wordsplit, file.key.psortlevel);
}

bool wantsRewrite(const TRDataFile& file, const TRParaItem& item)
{
    // The item must ask for a rewrite, and either a synonym list or a psortlevel above 0 must be
    // set.
    return item.synonymRewrite && (!file.key.synword.isEmpty() || file.key.psortlevel > 0);
}

QString trimParts(const QString& value)
{
    // Without a separator the whole value is trimmed. With one, each part is trimmed and blank
    // parts are dropped: " a #-0-#  #-0-# b" becomes "a#-0-#b".
    if (!hasSeparator(value))
        return TrimBlanks(value);
    QStringList parts;
    for (const QString& part : value.split(kSeparator, Qt::SkipEmptyParts)) {
        const QString trimmed = TrimBlanks(part);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(kSeparator);
}

void emptyItemMessage(const QString& name)
{
    LogLine(Pane::Info,
            QStringLiteral("提示：有不允许空值的数据项 [") + name + QStringLiteral("] 整理结果为空"),
            LogColour::Red);
}

void blankItemMessage(const QString& name)
{
    LogLine(Pane::Info, QStringLiteral("状态：") + name + QStringLiteral("无内容"), LogColour::Red);
    LogLine(Pane::Info,
            QStringLiteral("提示：请检查并修改采集配置-数据项设置中") + name +
                QStringLiteral("数据项的采集规则或关联整理组"),
            LogColour::Green);
}

// A value together with its narrow form, which stands for the value only while the value
// is still the very text it was made with: the later steps replace the value when they
// change it, and the narrow form then no longer applies.
struct KeptNarrow
{
    QString value;
    QByteArray narrow;

    // Returns null for an empty value or for any text that is not this very buffer, so a value
    // changed since extraction has no narrow form.
    const QByteArray* narrowOf(const QString& text) const
    {
        // Shared data that nobody can change while this copy holds it: the same text.
        if (value.isEmpty() || !value.isSharedWith(text) || value.constData() != text.constData() ||
            value.size() != text.size())
            return nullptr;
        return &narrow;
    }
};

QString extractItemValue(const TRParaItem& item, const TRDataFile& file, KeptNarrow* kept)
{
    // An auto rule reads its value from the whole page text.
    if (IsAutoRule(item.rule))
        return AutoItemValue(item.name, file.pageSources.value(item.pageIndex));
    // A rule without <%content%> is a fixed text with its <%...%> tags removed: "From <%x%>site"
    // becomes "From site".
    if (!ContainsNoCase(item.rule, u"<%content%>"))
        return RegexReplace(item.rule, QStringLiteral(R"(<\%[\s\S]*?\%>)"), QString(), false, true);
    // A level that was never fetched gives an empty value.
    if (file.pageSources.value(item.pageIndex).isEmpty())
        return {};
    // The page was made narrow once when it was fetched; only the item's value is widened,
    // and its narrow form is kept when it is what narrowing the value again would give.
    const QByteArray source = NarrowPageSource(file, item.pageIndex);
    const QString pattern = CompileContentRule(item.rule);
    // With matchMany, the first group of every match is joined with the narrow separator;
    // otherwise only the first match counts.
    QByteArray narrow = item.matchMany ? CollectFirstGroups(pattern, source, kNarrowSeparator, true)
                                       : MatchFirstGroupNarrow(pattern, source, true);
    bool roundTrips = false;
    // The narrow form is kept only when widening loses nothing, so that narrowing the value again
    // would give the same bytes.
    QString value = ToWide(narrow, &roundTrips);
    if (kept && roundTrips)
        *kept = {value, std::move(narrow)};
    return value;
}

} // namespace

QString ExtractItemValue(const TRParaItem& item, const TRDataFile& file)
{
    return extractItemValue(item, file, nullptr);
}

QString TrimAroundSeparators(const QString& value)
{
    // Done on wide text: a byte class holding the full-width blank would take half of
    // any double-byte character that shares one of its bytes.
    QStringList parts = value.split(kSeparator);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString& p = parts[i];
        if (i + 1 < parts.size()) {
            qsizetype n = p.size();
            while (n > 0 && isBlankChar(p.at(n - 1)))
                --n;
            p.truncate(n);
        }
        if (i > 0) {
            qsizetype k = 0;
            while (k < p.size() && isBlankChar(p.at(k)))
                ++k;
            p.remove(0, k);
        }
    }
    return parts.join(kSeparator);
}

int ResolveTitleItem(EngineContext& ctx, Tsynthread& worker, TRDataFile& file)
{
    const QString& name = items::kTitle;
    TRParaItem* item = nullptr;
    // The first item named as the title is used.
    for (TRParaItem& i : file.items) {
        if (i.name == name) {
            item = &i;
            break;
        }
    }
    if (!item) {
        LogLine(Pane::Info, QStringLiteral("提示：缺少") + name + QStringLiteral("数据项"), LogColour::Red);
        // An article with no title item fails.
        return 1;
    }
    QString value;
    // With a blank rule, the list title is used as it is.
    if (!item->rule.trimmed().isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("状态：更新文章标题"));
        value = ExtractItemValue(*item, file);
        LogLine(Pane::Analysis, QStringLiteral(">>") + name + QStringLiteral("分析结果"), LogColour::Blue);
        if (isBlank(value))
            LogLine(Pane::Analysis, QStringLiteral("结果为空值或无匹配，请检查数据项采集规则"),
                    LogColour::Red);
        else
            LogLine(Pane::Analysis, value);
        LogBlankLine(Pane::Analysis);
    } else {
        value = file.title;
        LogLine(Pane::Info, QStringLiteral("状态：沿用列表标题"));
    }

    // Escapes are decoded both before the URL fixing and after the tidying; a blank value skips
    // all of these steps.
    if (!isBlank(value)) {
        if (item->decode)
            value = DecodeEscapes(value);
        value = FixAttributeUrls(pageUrlOf(file, *item), value, file.cj);
        analysisBlock(QStringLiteral(">>") + name + QStringLiteral("网址修正补全结果："), value);
        value = tidy(ctx, file, *item, value);
        analysisBlock(QStringLiteral(">>") + name + QStringLiteral("整理结果："), value);
        if (item->decode)
            value = DecodeEscapes(value);
        if (wantsRewrite(file, *item)) {
            value = rewrite(ctx, worker, file, value);
            analysisBlock(QStringLiteral(">>") + name + QStringLiteral("数据项伪原创结果："), value);
        }
        // The rewrite or tidying can leave a blank value, and then the word tests are skipped.
        if (!isBlank(value)) {
            if (!HasRequiredKeyword(file.key.key_title, value)) {
                LogLine(Pane::Info, QStringLiteral("提示：") + name + QStringLiteral("未包含关键词"),
                        LogColour::Red);
                // A missing keyword returns 1; a sensitive word returns 2.
                return 1;
            }
            QString word;
            if (FindSensitiveWord(file.key.mg_title, value, word)) {
                LogLine(Pane::Info,
                        QStringLiteral("提示：") + name + QStringLiteral("含有敏感词 “") + word +
                            QStringLiteral("”"),
                        LogColour::Red);
                return 2;
            }
        }
        if (item->trim) {
            value = TrimBlanks(value);
            if (hasSeparator(value))
                value = TrimAroundSeparators(value);
        }
    }
    // FinalizeSeparators runs on the narrow form, blank values included.
    value = ToWide(FinalizeSeparators(ToNarrow(value)));

    // A blank title is no article, whatever the length range allows: it is what a page
    // the rule does not fit gives, a login page above all.
    const qsizetype length = value.size();
    const bool blank = isBlank(value);
    // With iscut the length range is not checked. Length is counted in UTF-16 units: with Len_t_s
    // 5 and Len_t_l 80, a 3-character title fails.
    if (!blank && (file.post.iscut || (length >= file.post.Len_t_s && length <= file.post.Len_t_l))) {
        // An accepted title replaces the list title and the article title, and becomes the item's
        // value.
        file.title = value;
        file.listTitle = value;
        item->value = value;
        return 0;
    }
    if (!blank) {
        LogLine(Pane::Info, QStringLiteral("状态：") + name + QStringLiteral("字数大于或小于发布设置"),
                LogColour::Red);
        LogLine(Pane::Info,
                QStringLiteral("提示：1.请检查发布规则-基本设置中的") + name + QStringLiteral("字数范围设置"),
                LogColour::Green);
        LogLine(Pane::Info,
                QStringLiteral("提示：2.请参考信息栏-分析数据窗内容检查采集规则-数据项设置中的") + name +
                    QStringLiteral("数据项采集规则以及它的关联整理组"),
                LogColour::Green);
    } else {
        blankItemMessage(name);
        HintCollectionLoginExpired(file);
    }
    return 1;
}

int AnalyseDataItems(EngineContext& ctx, Tsynthread& worker, TRDataFile& file)
{
    LogLine(Pane::Info, QStringLiteral("执行：数据项分析开始"));
    // One KeptNarrow per item index, so the second pass finds an item's narrow form by that same
    // index.
    QList<KeptNarrow> narrowValues(file.items.size());
    for (qsizetype index = 0; index < file.items.size(); ++index) {
        TRParaItem& item = file.items[index];
        if (!item.used)
            continue;
        // StopRequested also clears busy and calls onRunEnded.
        if (ctx.run.StopRequested())
            return 1;
        ProcessMessages(); // keeps the window live without a fixed pause per item
        // The title was settled by ResolveTitleItem; this pass only copies it, and the second pass
        // skips it.
        if (item.name == items::kTitle) {
            item.value = file.title;
            continue;
        }
        // The thumbnail and article URL start from the list data; a non-empty rule overrides them
        // below.
        if (item.name == items::kThumbnail)
            item.value = file.litpic;
        else if (item.name == items::kArticleUrl)
            item.value = file.link;
        if (!item.rule.isEmpty()) {
            // A level that was never fetched gives nothing, not even a fixed value.
            item.value = file.pageSources.value(item.pageIndex).isEmpty()
                             ? QString()
                             : extractItemValue(item, file, &narrowValues[index]);
        }
    }
    if (ctx.run.StopRequested())
        return 1;
    // Runs after every raw value is in place and before any value is tidied.
    CollectPagination(ctx, file);

    for (qsizetype index = 0; index < file.items.size(); ++index) {
        TRParaItem& item = file.items[index];
        if (!item.used || item.name == items::kTitle)
            continue;
        if (ctx.run.StopRequested())
            return 1;
        ProcessMessages(); // keeps the window live without a fixed pause per item
        const QString& name = item.name;
        QString value = item.value;
        LogLine(Pane::Analysis, QStringLiteral(">>") + name + QStringLiteral("数据项分析结果："),
                LogColour::Blue);
        // A blank value from an empty rule logs nothing.
        if (!isBlank(value))
            LogLine(Pane::Analysis, value);
        else if (!item.rule.isEmpty())
            LogLine(Pane::Analysis, QStringLiteral("结果为空值或无匹配，请检查数据项采集规则"),
                    LogColour::Red);
        LogBlankLine(Pane::Analysis);

        if (!isBlank(value) && item.decode)
            value = DecodeEscapes(value);
        value = tidy(ctx, file, item, value);
        analysisBlock(QStringLiteral(">>") + name + QStringLiteral("数据项整理结果："), value);
        // This test is for an empty value, not a blank one: whitespace alone passes here.
        if (value.isEmpty() && item.notEmpty) {
            emptyItemMessage(name);
            HintCollectionLoginExpired(file);
            return 1;
        }
        // A fixed value (blank rule) goes on even when blank; a blank value from a real rule skips
        // URL fixing, the rewrite, the tests and the trimming.
        if (!isBlank(value) || isBlank(item.rule)) {
            if (!isBlank(value) && item.decode)
                value = DecodeEscapes(value);
            if (item.isFileUrl) {
                // For file-URL items, the separator becomes line breaks before FixItemUrls, so
                // each part is fixed as its own line.
                value.replace(kSeparator, QStringLiteral("\r\n"));
                value = FixItemUrls(pageUrlOf(file, item), file.cj.ljxzlw, value);
            } else {
                // The narrow form from the first pass is passed only while the value is still that
                // same buffer, meaning decoding and tidying left it as it was.
                value = FixAttributeUrls(pageUrlOf(file, item), value, file.cj,
                                         narrowValues.at(index).narrowOf(value));
            }
            analysisBlock(QStringLiteral(">>") + name + QStringLiteral("数据项网址修正补全结果："), value);
            if (!isBlank(value) && wantsRewrite(file, item)) {
                value = rewrite(ctx, worker, file, value);
                analysisBlock(QStringLiteral(">>") + name + QStringLiteral("数据项伪原创结果："), value);
            }
            // The content alone is tested. The value is stored before returning 2, so the caller
            // keeps the rejected text.
            if (!isBlank(value) && name == items::kContent) {
                if (!HasRequiredKeyword(file.key.key_content, value)) {
                    LogLine(Pane::Info, QStringLiteral("提示：文章正文未含有关键词"), LogColour::Red);
                    item.value = value;
                    return 2;
                }
                QString word;
                if (FindSensitiveWord(file.key.mg_content, value, word)) {
                    LogLine(Pane::Info,
                            QStringLiteral("提示：文章正文含有敏感词 “") + word + QStringLiteral("”"),
                            LogColour::Red);
                    item.value = value;
                    return 2;
                }
            }
            // Trimming comes after the word tests, so a value that trims to nothing fails here
            // instead.
            if (item.trim)
                value = trimParts(value);
            if (value.isEmpty() && item.notEmpty) {
                emptyItemMessage(name);
                HintCollectionLoginExpired(file);
                item.value = value;
                return 1;
            }
        }
        // A blank body is no article either, unless the publishing rule takes title-only posts.
        if (name == items::kContent && isBlank(value) && !file.post.emptybody) {
            blankItemMessage(name);
            HintCollectionLoginExpired(file);
            item.value = value;
            return 1;
        }
        item.value = value;
        // The final thumbnail and article URL are written back to the article's own fields.
        if (name == items::kThumbnail)
            file.litpic = value;
        else if (name == items::kArticleUrl)
            file.link = value;
    }
    LogLine(Pane::Info, QStringLiteral("状态：数据项分析完成"));
    return 0;
}

} // namespace mossgrove
