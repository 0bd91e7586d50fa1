#include "engine/collect/liststage.h"

#include "base/log.h"
#include "engine/collect/loginhints.h"
#include "engine/enginecontext.h"
#include "engine/publish/intermediate.h"
#include "net/pagefetch.h"
#include "net/urlops.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/steplabels.h"
#include "rules/textsearch.h"
#include "storage/rulerows.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>

namespace mossgrove {

namespace {

bool isLineControl(char c)
{
    return c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

// The value without line controls; wide is the whole value already converted.
QString withoutLineControls(QByteArrayView value, const QString& wide)
{
    if (std::none_of(value.begin(), value.end(), isLineControl))
        return wide;
    QByteArray v = value.toByteArray();
    v.removeIf(isLineControl);
    return ToWide(v);
}

bool isAscii(QByteArrayView text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// Appends <@block@>value<@/block@>, sized once: a list page builds one per entry. An
// ASCII value is widened straight into place; any other is converted first.
void appendDataBlock(QString& out, const QString& block, QByteArrayView value)
{
    const bool ascii = std::none_of(value.begin(), value.end(), [](char c) { return (c & 0x80) != 0; });
    const QString wide = ascii ? QString() : ToWide(value);
    const QStringView head[] = {u"<@", block, u"@>"};
    const QStringView tail[] = {u"<@/", block, u"@>"};
    qsizetype size = ascii ? value.size() : wide.size();
    for (const QStringView part : head)
        size += part.size();
    for (const QStringView part : tail)
        size += part.size();
    const qsizetype at = out.size();
    out.resize(at + size);
    QChar* p = out.data() + at;
    for (const QStringView part : head)
        p = std::copy(part.begin(), part.end(), p);
    if (ascii)
        p = std::transform(value.begin(), value.end(), p, [](char c) { return QChar::fromLatin1(c); });
    else
        p = std::copy(wide.begin(), wide.end(), p);
    for (const QStringView part : tail)
        p = std::copy(part.begin(), part.end(), p);
}

QString itemDataName(const QByteArray& field)
{
    if (field == "itemdata1")
        return items::kExtra1;
    if (field == "itemdata2")
        return items::kExtra2;
    if (field == "itemdata3")
        return items::kExtra3;
    return {};
}

} // namespace

std::optional<QString> NextListUrl(QString& urllist, const Clock& clock)
{
    QStringList lines = SplitLines(urllist);
    if (lines.isEmpty())
        return std::nullopt;
    QString line = lines.takeFirst().trimmed();
    const QString url = AdvanceStepLabels(line, clock);
    lines.append(line);
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    urllist = text;
    return url;
}

bool BuildListUrls(EngineContext& ctx, TRDataFile& file)
{
    file.listlink.clear();
    LogLine(Pane::Info, QStringLiteral("执行：获取列表网页地址"));
    const std::optional<QString> next = NextListUrl(file.cj.Urllist, ctx.clock);
    QString url;
    if (!next) {
        LogLine(Pane::Info, QStringLiteral("错误：采集规则缺少列表网址！"), LogColour::Red);
    } else {
        url = *next;
        file.listRotationPending = true;
    }
    file.listlink = url;
    if (!url.isEmpty()) {
        LogLine(Pane::Analysis, QStringLiteral(">>列表网址："), LogColour::Blue);
        LogLine(Pane::Analysis, url);
        LogBlockEnd(Pane::Analysis);
    } else {
        LogLine(Pane::Info, QStringLiteral("错误：未取得有效的列表网址，请检查采集规则-列表设置！"),
                LogColour::Red);
    }
    return !url.isEmpty();
}

bool SaveListRotation(EngineContext& ctx, TRDataFile& file)
{
    if (!file.listRotationPending)
        return true;
    if (!SaveListAddresses(ctx.db, file.cj.id, file.cj.Urllist))
        return false; // a failed save only loses the rotation for later stages
    file.listRotationPending = false;
    return true;
}

QString FetchListPage(EngineContext& ctx, TRDataFile& file, bool* reached)
{
    if (reached)
        *reached = false;
    const QString urlText = file.listlink;
    QByteArray url = ToNarrow(urlText);
    const QByteArray referer = file.cj.listnorefer ? QByteArray() : url;
    LogLine(Pane::Info, QStringLiteral("执行：采集列表网页 ") + urlText);
    StageFetchHooks hooks;
    hooks.beforeAttempt = [&] {
        LogLine(Pane::Code, QStringLiteral("访问列表网址:"), LogColour::Blue);
        LogLine(Pane::Code, urlText);
    };
    hooks.onFailure = [] {
        LogLine(Pane::Info, QStringLiteral("错误：访问列表网址失败！"), LogColour::Red);
        LogLine(Pane::Info, QStringLiteral("提示：请检查采集规则-列表设置中列表网址及自动列表网址"),
                LogColour::Green);
    };
    hooks.onStopped = [] { LogLine(Pane::Info, QStringLiteral("状态：操作停止！")); };
    NetworkContext net = ctx.net();
    const std::optional<QString> text = FetchStagePage(net, file.cj, url, referer, hooks);
    if (!text)
        return {};
    if (reached)
        *reached = true;
    if (text->isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("错误：未采集到列表网页源文件！"), LogColour::Red);
        return {};
    }
    NoteCollectionLoginPage(file, *text);
    LogLine(Pane::Code, QStringLiteral("列表网页源文件："), LogColour::Blue);
    LogLine(Pane::Code, *text + QStringLiteral("\r\n"));
    LogBlockEnd(Pane::Code);
    // Links resolve against the list URL as configured, even after a redirect.
    return *text;
}

namespace {

// The area rule over the narrow page; empty (and logged) when it finds nothing.
QByteArray cutNarrowArea(const TRDataFile& file, QByteArray page)
{
    QByteArray area =
        CollectFirstGroups(CompileContentRule(file.cj.RLlist), std::move(page), QByteArray(), true);
    if (area.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("错误：列表区域分析无结果，请检查列表区域规则！"), LogColour::Red);
        if (!file.loginHintGiven)
            LogCollectionLoginHint(file.cj);
    }
    return area;
}

} // namespace

QString ExtractListArea(const TRDataFile& file, const QString& page)
{
    if (page.isEmpty())
        return {};
    LogLine(Pane::Info, QStringLiteral("执行：分析列表区域"));
    if (file.cj.RLlist.isEmpty())
        return page;
    return ToWide(cutNarrowArea(file, ToNarrow(page)));
}

ListArea CutListArea(const TRDataFile& file, const QString& page)
{
    if (page.isEmpty())
        return {};
    LogLine(Pane::Info, QStringLiteral("执行：分析列表区域"));
    if (file.cj.RLlist.isEmpty())
        return {page, ToNarrow(page)};
    QByteArray narrow = cutNarrowArea(file, ToNarrow(page));
    QString text = ToWide(narrow);
    return {std::move(text), std::move(narrow)};
}

QByteArray CutNarrowListArea(const TRDataFile& file, const QString& page)
{
    if (page.isEmpty())
        return {};
    LogLine(Pane::Info, QStringLiteral("执行：分析列表区域"));
    if (file.cj.RLlist.isEmpty())
        return ToNarrow(page);
    return cutNarrowArea(file, ToNarrow(page));
}

QList<int> ListWalkOrder(int count, int sort, QRandomGenerator& rng)
{
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order.append(i);
    if (sort == 2) {
        for (int k = 0; k < count; ++k)
            order.append(order.takeAt(rng.bounded(count - k)));
    }
    if (sort == 1)
        std::reverse(order.begin(), order.end());
    return order;
}

int ListEntryLimit(int count, bool getall, int getnum)
{
    if (!getall && getnum > 0 && getnum < count)
        return getnum;
    return count;
}

bool ExtractListItems(const TRDataFile& file, const QString& area, ListItems& items, QRandomGenerator& rng)
{
    return ExtractNarrowListItems(file, ToNarrow(area), items, rng);
}

bool ExtractNarrowListItems(const TRDataFile& file, const QByteArray& area, ListItems& items,
                            QRandomGenerator& rng)
{
    if (area.isEmpty())
        return false;
    LogLine(Pane::Info, QStringLiteral("执行：分析列表项"));
    const TRDataCj& cj = file.cj;
    if (!ContainsNoCase(cj.RLlisttitle, u"<%fileid%>")) {
        LogLine(Pane::Info, QStringLiteral("错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"),
                LogColour::Red);
        return false;
    }
    const NamedFieldSpans matches = MatchNamedFieldSpans(cj.RLlisttitle, area, true);
    if (matches.isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("错误：列表分析无结果，请检查采集规则-列表设置中的列表分析规则！"),
                LogColour::Red);
        return false;
    }
    // What each field of the rule is, worked out once for the whole list.
    enum class Role
    {
        FileId,
        Title,
        Thumbnail,
        ItemData,
        Other
    };
    struct Field
    {
        Role role;
        QString tag;   // its tag in the link template
        QString block; // the data block an item-data field fills
    };
    QList<Field> fields;
    for (const QByteArray& name : matches.names()) {
        Field f{Role::Other, QStringLiteral("<%") + ToWide(name) + QStringLiteral("%>"), itemDataName(name)};
        if (name == "fileid")
            f.role = Role::FileId;
        else if (name == "title")
            f.role = Role::Title;
        else if (name == "litpic")
            f.role = Role::Thumbnail;
        else if (!f.block.isEmpty())
            f.role = Role::ItemData;
        fields.append(f);
    }
    QString templ = cj.Urlfile.trimmed();
    if (templ.isEmpty())
        templ = QStringLiteral("<%fileid%>");
    const UrlResolver base(ToNarrow(file.listlink));
    // With a title field the file id is only tested for being empty, not kept.
    const bool titled =
        std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.role == Role::Title; });
    const bool templHasTag = templ.contains(u'<');
    const int count = static_cast<int>(matches.size());
    const int limit = ListEntryLimit(count, cj.getall, cj.getnum);
    for (int index : ListWalkOrder(count, cj.sort, rng)) {
        if (items.links.size() >= limit)
            break;
        QString url = templ;
        // Every tag begins with "<": a link without one has no place for any field.
        bool mayHoldTag = templHasTag;
        // The link is ASCII and settled: its narrow form is the same bytes, so later
        // rounds need not convert it to see that.
        bool settled = false;
        QString fileId, title, thumbnail, itemData;
        bool hasFileId = false;
        for (qsizetype k = 0; k < fields.size(); ++k) {
            const Field& field = fields.at(k);
            const QByteArrayView value = matches.value(index, k);
            // A link that is this field's tag alone becomes the value, and an ASCII value's
            // narrow form is its own bytes: the link needs no wide form of it.
            const bool valueAlone = mayHoldTag && url.size() == field.tag.size() &&
                                    IndexOfNoCase(url, field.tag) == 0 && isAscii(value);
            // Only what is kept, or put into the link as text, is converted. An ASCII file
            // id is empty exactly when it is all line controls; other bytes are converted
            // to tell.
            const bool keptFileId = field.role == Role::FileId && (!titled || !isAscii(value));
            const bool needed = field.role == Role::Title || field.role == Role::Thumbnail || keptFileId ||
                                (mayHoldTag && !valueAlone);
            const QString wideValue = needed ? ToWide(value) : QString();
            switch (field.role) {
            case Role::FileId:
                if (keptFileId) {
                    fileId = withoutLineControls(value, wideValue);
                    hasFileId = !fileId.isEmpty();
                } else {
                    hasFileId = !std::all_of(value.begin(), value.end(), isLineControl);
                }
                break;
            case Role::Title:
                title = withoutLineControls(value, wideValue);
                break;
            case Role::Thumbnail:
                thumbnail = withoutLineControls(value, wideValue);
                break;
            case Role::ItemData:
                appendDataBlock(itemData, field.block, value);
                break;
            case Role::Other:
                break;
            }
            // Every field tidies and resolves the link again. After the first, a link this
            // field put nothing into is what the last round made of it; when tidying and
            // resolving would leave it as it is, that round is skipped.
            if (!valueAlone) {
                const QString replaced = mayHoldTag ? ReplaceNoCase(url, field.tag, wideValue) : url;
                const bool untouched =
                    k > 0 && replaced.size() == url.size() && replaced.constData() == url.constData();
                if (untouched && (settled || IsSettledLink(ToNarrow(url))))
                    continue;
                const QByteArray link = base.resolve(TidyUrl(ToNarrow(replaced)));
                url = ToWide(link);
                mayHoldTag = url.contains(u'<');
                settled = isAscii(link) && IsSettledLink(link);
                continue;
            }
            // The value's bytes are read in place (the area outlives the link made of them),
            // and the resolved link is put together on the stack: only its wide form is kept.
            const QByteArray tidy = TidyUrl(QByteArray::fromRawData(value.data(), value.size()));
            const QByteArray prefix = base.prefixFor(tidy);
            QVarLengthArray<char, 256> joined(prefix.size() + tidy.size());
            std::copy_n(tidy.constData(), tidy.size(),
                        std::copy_n(prefix.constData(), prefix.size(), joined.data()));
            const QByteArray link = QByteArray::fromRawData(joined.constData(), joined.size());
            const bool ascii = isAscii(link);
            url = ascii ? QString::fromLatin1(link) : ToWide(link);
            mayHoldTag = url.contains(u'<');
            settled = ascii && IsSettledLink(link);
        }
        if (titled) {
            if (title.size() < cj.len_t || title.size() > cj.lentl)
                continue;
        } else {
            title = fileId;
        }
        QString word;
        if (!HasRequiredKeyword(file.key.key_title, title) ||
            FindSensitiveWord(file.key.mg_title, title, word) || !hasFileId)
            continue;
        items.links.append(url);
        items.titles.append(title);
        items.thumbnails.append(thumbnail);
        items.itemData.append(itemData);
    }
    return true;
}

} // namespace mossgrove
