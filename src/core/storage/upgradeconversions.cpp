// Data conversions of the schema upgrade: rules written before version 2.4 move to the
// current conventions, in the database and in exported rule texts alike.

#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "storage/database.h"
#include "storage/upgrade.h"
#include "storage/upgradesteps.h"
#include "storage/versions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <vector>

namespace mossgrove {

namespace {

// Line separator for the parameter name list and for entries appended to exported rule texts.
const QString kCrLf = QStringLiteral("\r\n");
// A stored parameter value that is exactly this block still counts as unconverted, and it tells
// convertParams that the reply already goes through mvreply.
const QString kMvreplyBlock = QStringLiteral("<@mvreply@><[mvreply]><@/mvreply@>");

// The converted form of one publishing rule: names is the CRLF-separated list of parameter names,
// values the concatenated named blocks, and replyfield the new value of the reply column.
struct PublishingParams
{
    QString names;
    QString values;
    QString replyfield;
};

// Old rules mapped data items to parameter names in "name=value" lines; now every
// parameter is a named block whose body is its template.
PublishingParams convertParams(const QString& paralist, const QString& para1, const QString& replyfield,
                               bool replyIsMvreply)
{
    // Example: paralist "title=subject" with para1 "key=abc" gives names "subject\r\nkey" and
    // values "<@subject@><[title]><@/subject@><@key@>abc<@/key@>". A paralist entry refers to a
    // data item through <[...]>, while a para1 entry keeps its value as literal text.
    PublishingParams out;
    for (const QString& line : SplitLines(TrimControl(paralist))) {
        const qsizetype eq = line.indexOf(u'=');
        // A paralist line without '=', or with an empty side, carries no mapping and is dropped.
        if (eq < 0)
            continue;
        const QString item = TrimControl(line.left(eq));
        const QString param = TrimControl(line.mid(eq + 1));
        if (item.isEmpty() || param.isEmpty())
            continue;
        out.names += param + kCrLf;
        out.values += QStringLiteral("<@") + param + QStringLiteral("@><[") + item + QStringLiteral("]><@/") +
                      param + QStringLiteral("@>");
    }
    for (const QString& line : SplitLines(TrimControl(para1))) {
        const qsizetype eq = line.indexOf(u'=');
        // In para1 a line without '=' still names a parameter, with an empty body; the value after
        // '=' is kept untrimmed.
        const QString name = TrimControl(eq < 0 ? line : line.left(eq));
        if (name.isEmpty())
            continue;
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        out.names += name + kCrLf;
        out.values += QStringLiteral("<@") + name + QStringLiteral("@>") + value + QStringLiteral("<@/") +
                      name + QStringLiteral("@>");
    }
    out.replyfield = replyfield;
    // A reply into 正文, or one already routed through mvreply, needs no reply parameter, so the
    // column is cleared. Any other reply item becomes an mvreply parameter that refers to it, and
    // an empty reply field stays empty.
    if (replyfield == QStringLiteral("正文") || replyIsMvreply) {
        out.replyfield.clear();
    } else if (!replyfield.isEmpty()) {
        out.names += QStringLiteral("mvreply");
        out.values += QStringLiteral("<@mvreply@><[") + replyfield + QStringLiteral("]><@/mvreply@>");
        out.replyfield = QStringLiteral("mvreply");
    }
    // Drops the separator left after the last name.
    out.names = TrimControl(out.names);
    return out;
}

// The page that holds the content item. The name may not run across a block end, or
// the first block's whole text would be taken for a page name.
QString contentPage(const QString& pagesitem)
{
    if (!pagesitem.contains(QStringLiteral("正文")))
        return {};
    // Example: "<@列表@>标题<@/列表@><@详情@>正文\r\n作者<@/详情@>" gives 详情, because the match that starts at
    // 列表 stops at the '/' of its closing tag.
    return TrimControl(MatchFirstGroup(QStringLiteral("<@([^@/]*?)@>[^/]*?正文[^/]*?<@/"), pagesitem, false));
}

// Marks the content item of a paginated rule as paginated by completing its options.
QString markContentPaginated(const QString& userparaflag)
{
    const QString block = ExtractBlock(QStringLiteral("正文"), userparaflag);
    // The content item's options are comma-separated. A block of 4, 5 or 6 fields is padded to 7,
    // the last being -1; for example "a,b,c,d" becomes "a,b,c,d,0, ,-1". Any other count leaves
    // the block as it is, so a block already padded to 7 stays the same when the conversion runs
    // again.
    const qsizetype n = block.split(u',').size();
    QString options = block;
    if (n == 4)
        options += QStringLiteral(",0, ,-1");
    else if (n == 5)
        options += QStringLiteral(", ,-1");
    else if (n == 6)
        options += QStringLiteral(",-1");
    // Only the 正文 block is rewritten; the other blocks keep their text.
    return RegexReplace(userparaflag, QStringLiteral("<@正文@>[\\s\\S]*?<@/正文@>"),
                        QStringLiteral("<@正文@>") + options + QStringLiteral("<@/正文@>"), false, false);
}

bool paginated(const QVariant& subpageflag)
{
    // Only a null flag, or one that reads "0" after trimming, means not paginated; an empty string
    // counts as paginated.
    return !subpageflag.isNull() && subpageflag.toString().trimmed() != QLatin1String("0");
}

std::vector<QSqlRecord> readAll(const QSqlDatabase& db, const QString& sql, bool* ok)
{
    // Reads the whole result before any update runs, so no update writes to the table while this
    // query is still open. ok is false when the statement fails, and the row list is then empty.
    std::vector<QSqlRecord> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    *ok = q.exec(sql);
    while (*ok && q.next())
        rows.push_back(q.record());
    return rows;
}

// Runs the updates of one conversion pass in a transaction; any error undoes the pass.
template <typename Update>
bool inTransaction(QSqlDatabase& db, const std::vector<QSqlRecord>& rows, Update update)
{
    // If the transaction cannot begin, nothing has been changed. An empty row list begins and
    // commits an empty transaction.
    if (!db.transaction())
        return false;
    for (const QSqlRecord& r : rows) {
        if (!update(r)) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Exported rule texts hold each column as [column]base64[/column].
QString exportedField(const QString& text, const QString& column, bool* present = nullptr)
{
    const QString open = u'[' + column + u']';
    const QString close = QStringLiteral("[/") + column + u']';
    // The tags are matched with their brackets, so "[paralist]" does not find the start of
    // "[paralistvalue]".
    const qsizetype at = text.indexOf(open);
    const qsizetype end = at < 0 ? -1 : text.indexOf(close, at + open.size());
    // present is true only when the first opening tag and a closing tag after it are both found;
    // otherwise the result is empty. The body is trimmed, base64-decoded and turned back into text
    // by ToWide.
    if (present)
        *present = end >= 0;
    if (end < 0)
        return {};
    return ToWide(
        QByteArray::fromBase64(text.mid(at + open.size(), end - at - open.size()).trimmed().toLatin1()));
}

QString encodedEntry(const QString& column, const QString& value)
{
    // The inverse of exportedField: the text goes through ToNarrow before it is base64-encoded.
    return u'[' + column + u']' + QString::fromLatin1(ToNarrow(value).toBase64()) + QStringLiteral("[/") +
           column + u']';
}

// Replaces the entry of a column, or appends one at the end of the text.
QString withField(QString text, const QString& column, const QString& value)
{
    const QString open = u'[' + column + u']';
    const QString close = QStringLiteral("[/") + column + u']';
    const qsizetype at = text.indexOf(open);
    const qsizetype end = at < 0 ? -1 : text.indexOf(close, at + open.size());
    // Only the first entry of the column is replaced, and it stays in place.
    if (end >= 0)
        return text.replace(at, end + close.size() - at, encodedEntry(column, value));
    // An appended entry starts on a line of its own.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += kCrLf;
    return text + encodedEntry(column, value);
}

QString withoutField(QString text, const QString& column)
{
    const QString open = u'[' + column + u']';
    const QString close = QStringLiteral("[/") + column + u']';
    const qsizetype at = text.indexOf(open);
    const qsizetype end = at < 0 ? -1 : text.indexOf(close, at + open.size());
    // Only the first entry is removed; the line breaks around it stay.
    if (end >= 0)
        text.remove(at, end + close.size() - at);
    return text;
}

} // namespace

bool SchemaSteps::convertPublishingRules24()
{
    bool ok = false;
    // Reads all rows first, then rewrites each unconverted row inside one transaction. A failed
    // read and a failed update show the same message and both return false.
    const auto rows = readAll(m_db, QStringLiteral("SELECT * FROM rule_post"), &ok);
    if (!ok)
        return fail(QStringLiteral("2.4版数据升级失败，请重试!"));
    ok = inTransaction(m_db, rows, [this](const QSqlRecord& r) {
        const QString pv = TrimControl(r.value(QStringLiteral("paralistvalue")).toString());
        // A value that holds a data item reference <[...]>, other than the bare mvreply block, is
        // already in the current form, so a repeated pass leaves such rows as they are.
        if (pv.contains(QStringLiteral("<[")) && pv != kMvreplyBlock)
            return true; // converted already
        const PublishingParams p = convertParams(
            r.value(QStringLiteral("paralist")).toString(), r.value(QStringLiteral("para1")).toString(),
            r.value(QStringLiteral("replyfield")).toString(), pv == kMvreplyBlock);
        QSqlQuery u(m_db);
        u.prepare(
            QStringLiteral("UPDATE rule_post SET paralist=:l, paralistvalue=:v, replyfield=:r WHERE id=:id"));
        u.bindValue(QStringLiteral(":l"), p.names);
        u.bindValue(QStringLiteral(":v"), p.values);
        u.bindValue(QStringLiteral(":r"), p.replyfield);
        u.bindValue(QStringLiteral(":id"), r.value(QStringLiteral("id")));
        return u.exec();
    });
    // A pass that could not finish must not let the version move on as if converted.
    return ok || fail(QStringLiteral("2.4版数据升级失败，请重试!"));
}

bool SchemaSteps::convertCollectionRules24()
{
    bool ok = false;
    // Fills spfrompage with the page that holds 正文 and completes the content options of paginated
    // rules, all in one transaction. A repeated pass gives the same values again.
    const auto rows = readAll(m_db, QStringLiteral("SELECT * FROM rule_c"), &ok);
    if (!ok)
        return fail(QStringLiteral("2.4版数据升级失败，请重试!"));
    ok = inTransaction(m_db, rows, [this](const QSqlRecord& r) {
        const QString page = contentPage(r.value(QStringLiteral("pagesitem")).toString());
        const QString flags = paginated(r.value(QStringLiteral("subpageflag")))
                                  ? markContentPaginated(r.value(QStringLiteral("userparaflag")).toString())
                                  : QString();
        // A row with neither change is left alone.
        if (page.isEmpty() && flags.isEmpty())
            return true;
        // Only columns that have a new value appear in the SET list, so an empty result never
        // blanks a stored value. For example, a rule with a content page but no pagination gets
        // "SET spfrompage=:s".
        QStringList sets;
        if (!page.isEmpty())
            sets << QStringLiteral("spfrompage=:s");
        if (!flags.isEmpty())
            sets << QStringLiteral("userparaflag=:f");
        QSqlQuery u(m_db);
        u.prepare(QStringLiteral("UPDATE rule_c SET %1 WHERE id=:id").arg(sets.join(u',')));
        if (!page.isEmpty())
            u.bindValue(QStringLiteral(":s"), page);
        if (!flags.isEmpty())
            u.bindValue(QStringLiteral(":f"), flags);
        u.bindValue(QStringLiteral(":id"), r.value(QStringLiteral("id")));
        return u.exec();
    });
    return ok || fail(QStringLiteral("2.4版数据升级失败，请重试!"));
}

bool SchemaSteps::step2419()
{
    const QString message = QStringLiteral("2.4.19版数据升级失败，请重试!");
    // A database that never had automatic list URLs has nothing to convert.
    if (!hasColumn(QStringLiteral("rule_c"), QStringLiteral("autolist")))
        return true;
    bool ok = false;
    auto rows = readAll(m_db, QStringLiteral("SELECT * FROM rule_c"), &ok);
    if (!ok)
        return fail(message);
    // Only rules with automatic list URLs switched on are converted.
    std::erase_if(rows, [](const QSqlRecord& r) { return !ReadBool(r.value(QStringLiteral("autolist"))); });
    ok = inTransaction(m_db, rows, [this](const QSqlRecord& r) {
        const QString start = r.value(QStringLiteral("autoliststart")).toString();
        // Example: start 1, end 10 and step 2 give "<%s=noloop,1,10,2,1%>". This tag replaces
        // every <%listid%> in the automatic URL pattern, whatever its case.
        const QString tag =
            QStringLiteral("<%s=noloop,") + start + u',' + r.value(QStringLiteral("autolistend")).toString() +
            u',' + r.value(QStringLiteral("autostep")).toString() + u',' + start + QStringLiteral("%>");
        QString urls = TrimControl(r.value(QStringLiteral("Urlautolist")).toString());
        urls.replace(QStringLiteral("<%listid%>"), tag, Qt::CaseInsensitive);
        QSqlQuery u(m_db);
        // The flag goes off with the conversion, so an upgrade that has to run again
        // never appends the same addresses twice.
        u.prepare(QStringLiteral("UPDATE rule_c SET Urllist=:u, autolist=0 WHERE id=:id"));
        // The expanded pattern goes after the existing list, on a new line.
        u.bindValue(QStringLiteral(":u"),
                    TrimControl(r.value(QStringLiteral("Urllist")).toString()) + kCrLf + urls);
        u.bindValue(QStringLiteral(":id"), r.value(QStringLiteral("id")));
        return u.exec();
    });
    return ok || fail(message);
}

QString ConvertRuleText24(const QString& kind, const QString& text)
{
    // The version is read from the header "# 版本号：...#".
    const QString version =
        TrimControl(MatchFirstGroup(QStringLiteral("# 版本号：([\\s\\S]*?)#"), text, false));
    if (CompareVersions(version, QStringLiteral("2.4")) >= 0)
        return text;
    QString out = text;
    if (kind == QLatin1String("post")) {
        const QString replyfield = exportedField(text, QStringLiteral("replyfield"));
        // A text carries no stored value to compare with the mvreply block, so its reply always
        // counts as not routed through mvreply.
        PublishingParams p = convertParams(exportedField(text, QStringLiteral("paralist")),
                                           exportedField(text, QStringLiteral("para1")), replyfield, false);
        // A reply into 正文 ends with an empty replyfield entry after the old one is removed. Any
        // other non-empty reply gets "mvreply", and an empty one leaves the entry untouched.
        if (replyfield == QStringLiteral("正文"))
            out = withoutField(out, QStringLiteral("replyfield")) + kCrLf +
                  QStringLiteral("[replyfield][/replyfield]");
        else if (!replyfield.isEmpty())
            out = withField(out, QStringLiteral("replyfield"), p.replyfield);
        out = withField(out, QStringLiteral("paralist"), p.names);
        // Removing the entry and then adding it puts the new paralistvalue entry at the end of the
        // text.
        out = withoutField(out, QStringLiteral("paralistvalue"));
        out = withField(out, QStringLiteral("paralistvalue"), p.values);
    } else if (kind == QLatin1String("cj")) {
        const QString page = contentPage(exportedField(text, QStringLiteral("pagesitem")));
        // Unlike the database pass, a text keeps a non-blank spfrompage that it already has.
        if (exportedField(text, QStringLiteral("spfrompage")).trimmed().isEmpty() && !page.isEmpty()) {
            out = withoutField(out, QStringLiteral("spfrompage"));
            out = withField(out, QStringLiteral("spfrompage"), page);
        }
        bool present = false;
        const QString flag = exportedField(text, QStringLiteral("subpageflag"), &present);
        // Here a missing subpageflag entry means not paginated, while an entry that is present but
        // empty counts as paginated.
        if (present && flag.trimmed() != QLatin1String("0")) {
            out = withField(out, QStringLiteral("userparaflag"),
                            markContentPaginated(exportedField(text, QStringLiteral("userparaflag"))));
        }
    }
    return out;
}

} // namespace mossgrove
