#include "storage/loaders.h"

#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/markup.h"
#include "storage/database.h"
#include "storage/statements.h"

#include <QRandomGenerator>
#include <QSqlRecord>
#include <cstdlib>
#include <utility>
#include <vector>

namespace mossgrove {

namespace {

// The line separator of the stored multi-line texts: several columns are split on it or rewritten
// from it, and DrawSynonyms joins its drawn lines with it.
const QString kCrLf = QStringLiteral("\r\n");

// One row of a rule table, read by column name.
class Row
{
public:
    explicit Row(RowValues r) : m_r(std::move(r)) {}
    QVariant raw(const char* column) const { return m_r.value(column); }
    QString text(const char* column) const { return raw(column).toString(); }
    QString trimmed(const char* column) const { return TrimControl(text(column)); }
    int integer(const char* column, int fallback = 0) const { return ReadInt(raw(column), fallback); }
    bool flag(const char* column) const { return ReadBool(raw(column)); }
    // A NULL column becomes nullopt rather than 0, so a plan whose rule column was never set is
    // told apart from one pointing at id 0; any other value goes through ReadInt with fallback 0.
    std::optional<int> optionalInt(const char* column) const
    {
        const QVariant v = raw(column);
        if (v.isNull())
            return std::nullopt;
        return ReadInt(v, 0);
    }

private:
    RowValues m_r;
};

// "SELECT * FROM <table> WHERE id=?", made once for each table (named by the callers'
// string literals, told apart by address).
QString rowQuery(const char* table)
{
    // Per thread, so no lock is needed; each thread builds its own list. Names are compared by
    // pointer, so the same table name given through two different literals gets two entries
    // holding the same text.
    thread_local std::vector<std::pair<const char*, QString>> made;
    for (const auto& [name, sql] : made) {
        if (name == table)
            return sql;
    }
    // A table name cannot be a bound parameter, so it is put into the statement text; only the id
    // is bound.
    made.emplace_back(table, QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(QLatin1String(table)));
    return made.back().second;
}

// Runs "select * from <table> where id=?" and hands the row to fill. Returns the error
// text for the record: the empty-id or not-found message, or the engine's error.
template <typename Fill>
QString loadRow(const QSqlDatabase& db, const char* table, const QString& id, const QString& emptyIdMessage,
                const QString& notFoundMessage, Fill fill)
{
    // Surrounding blanks are ignored: "  12 " loads row 12.
    const QString trimmedId = id.trimmed();
    if (trimmedId.isEmpty())
        return emptyIdMessage;
    // An id that is not a whole number, such as "abc", gets the not-found message rather than the
    // empty-id one.
    bool numeric = false;
    const qlonglong key = trimmedId.toLongLong(&numeric);
    if (!numeric)
        return notFoundMessage;
    // The statement is kept with the connection (storage/statements) but runs every time:
    // what is read is the row as it is now. One that cannot be prepared (a damaged
    // database, a missing table) keeps its own error.
    KeptQuery q(db, rowQuery(table));
    if (!q.exec({key}))
        return q.errorText();
    if (!q.next())
        return notFoundMessage;
    // fill runs only on a found row; on every error path the record's fields keep whatever they
    // held before.
    fill(Row(q.row()));
    // An empty text means success to finish.
    return {};
}

QString emptyWhenBareHttp(const QString& value)
{
    return value.compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0 ? QString() : value;
}

QString trimRight(const QString& s)
{
    qsizetype e = s.size();
    // Drops trailing spaces, tabs, CR, LF and other characters at or below 0x20 but keeps leading
    // ones: "a=b\r\n\r\n" gives "a=b".
    while (e > 0 && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.left(e);
}

// Attribute names become one alternation whose every name matches literally.
QString literalAlternation(const QString& lines)
{
    // "src\r\nhref" becomes the two escaped names joined as "src|href"; an empty text gives one
    // empty part and so an empty result.
    QStringList parts = lines.split(kCrLf);
    for (QString& p : parts)
        p = EscapeRulePattern(p);
    return parts.join(u'|');
}

template <typename Record> void finish(Record& rec, const QString& error)
{
    // loaded is true exactly when no error text was returned.
    rec.loaded = error.isEmpty();
    rec.error = error;
}

} // namespace

QString DrawSynonyms(const QString& synword, int usenum)
{
    QStringList lines = SplitLines(synword);
    // With usenum 0 or less, or not below the line count, the stored text is returned as it was,
    // not rebuilt from the split lines.
    if (usenum <= 0 || usenum >= lines.size())
        return synword;
    QStringList drawn;
    auto* rng = QRandomGenerator::global();
    // takeAt removes each drawn line, so no line is drawn twice and the bound shrinks with the
    // list. With 5 lines and usenum 2, two different lines come back in random order, joined by
    // CRLF. The loop ends because usenum is below the line count.
    while (drawn.size() < usenum) {
        const auto at = static_cast<qsizetype>(rng->bounded(static_cast<quint32>(lines.size())));
        drawn.append(lines.takeAt(at));
    }
    return drawn.join(kCrLf);
}

void LoadPlan(const QSqlDatabase& db, TRDataPlan& plan, const QString& id)
{
    const QString error =
        loadRow(db, "plan", id, QStringLiteral("方案编号无效"), QStringLiteral("未找到该方案"),
                [&plan](const Row& r) {
                    plan.id = r.integer("id");
                    plan.name = r.trimmed("name");
                    // The three rule ids stay empty when their column is NULL (see optionalInt).
                    plan.rulecj = r.optionalInt("rulecj");
                    plan.rulemg = r.optionalInt("rulemg");
                    plan.rulepost = r.optionalInt("rulepost");
                    plan.ymdir = r.integer("ymdir");
                    plan.deldownfile = r.flag("deldownfile");
                    plan.forcepost = r.flag("forcepost");
                    plan.delerrfile = r.flag("delerrfile");
                    plan.selfchk = r.flag("selfchk");
                    plan.chkmode = r.integer("chkmode", 0);
                    plan.prename = r.trimmed("prename");
                    plan.filepath = r.trimmed("filepath");
                    plan.postsort = r.flag("postsort");
                    // 30 is the fallback ReadInt gets for this column.
                    plan.plandelay = r.integer("plandelay", 30);
                    plan.istime = r.flag("istime");
                    // A NULL column gives an empty schedule; otherwise the text of its "autotime"
                    // block is taken and trimmed.
                    plan.autotime =
                        r.raw("autotime").isNull()
                            ? QString()
                            : TrimControl(ExtractBlock(QStringLiteral("autotime"), r.text("autotime")));
                    plan.dayaction = r.integer("dayaction");
                    plan.postnum = r.integer("postnum");
                    plan.keepfilename = r.flag("keepfilename");
                });
    finish(plan, error);
}

namespace {

void fillCollectionRule(const Row& r, TRDataCj& c, bool trimRules)
{
    // Only the analysis-rule columns read through this lambda follow trimRules; the other text
    // columns are trimmed or left as stored whatever trimRules says.
    const auto rule = [&](const char* col) { return trimRules ? r.trimmed(col) : r.text(col); };
    c.id = r.integer("id");
    c.name = r.trimmed("name");
    c.Urllist = emptyWhenBareHttp(r.trimmed("Urllist"));
    c.RLlist = rule("RLlist");
    c.RLlisttitle = rule("RLlisttitle");
    c.Urlfile = emptyWhenBareHttp(r.trimmed("Urlfile"));
    c.spfrompage = r.trimmed("spfrompage");
    c.subpagemax = r.integer("subpagemax");
    c.subpageflag = r.integer("subpageflag");
    c.subpagepost = r.flag("subpagepost");
    c.subpageRL2 = r.trimmed("subpageRL2");
    c.subpageurl2 = r.trimmed("subpageurl2");
    c.RLpage = rule("RLpage");
    c.RLpageurl = rule("RLpageurl");
    c.URLpage = emptyWhenBareHttp(r.trimmed("URLpage"));
    c.subpagestart = r.trimmed("subpagestart");
    c.subpageend = r.trimmed("subpageend");
    c.subpagestep = r.integer("subpagestep");
    c.subpagecode = r.trimmed("subpagecode");
    c.subpageendcode = r.trimmed("subpageendcode");
    c.spcodevalid = r.integer("spcodevalid");
    c.spendcodevalid = r.integer("spendcodevalid");
    c.len_t = r.integer("len_t");
    c.lentl = r.integer("lentl");
    // The line breaks become "|" with each name left as written, unlike filedownsign below, whose
    // names are escaped first.
    c.urlattr = r.trimmed("urlattr").replace(kCrLf, QStringLiteral("|"));
    c.ljxzlw = r.trimmed("ljxzlw");
    c.down = r.flag("down");
    c.URLlogin = emptyWhenBareHttp(r.text("URLlogin"));
    c.lgcookies = r.text("lgcookies");
    c.filetype = r.trimmed("filetype");
    c.filedownurl = r.trimmed("filedownurl");
    c.filedownsign = literalAlternation(r.trimmed("filedownsign"));
    c.userparaname = r.text("userparaname");
    c.userpararule = r.text("userpararule");
    c.userparaflag = r.text("userparaflag");
    c.sort = r.integer("sort");
    c.getall = r.flag("getall");
    // A negative count is read as 0.
    c.getnum = std::max(0, r.integer("getnum", 0));
    c.pagesname = r.text("pagesname");
    c.pagesitem = r.text("pagesitem");
    c.pagesrule = r.text("pagesrule");
    c.pagesurl = r.text("pagesurl");
    c.zhengliname = r.text("zhengliname");
    c.zhengliitem = r.text("zhengliitem");
    c.Compresspage = r.flag("Compresspage");
    c.charset = r.integer("charset");
    c.accessdelay = r.integer("accessdelay");
    c.isurlencode = r.flag("isurlencode");
    c.cachecontrol = r.flag("cachecontrol");
    c.usegetpost = r.flag("usegetpost");
    c.usessl = r.flag("usessl");
    c.testurl = r.text("testurl");
    c.listnorefer = r.flag("listnorefer");
    c.reuseconn = r.flag("reuseconn");
}

} // namespace

void FillCollectionRule(const QSqlRecord& record, TRDataCj& c, bool trimRules)
{
    // The record is wrapped like a table row, so editor values are filled exactly as a load would
    // fill them; no id is checked and the loaded flag and error text are left alone.
    fillCollectionRule(Row(RowValues(record)), c, trimRules);
}

void LoadCollectionRule(const QSqlDatabase& db, TRDataCj& c, const QString& id, bool trimRules)
{
    const QString error =
        loadRow(db, "rule_c", id, QStringLiteral("采集规则编号无效"), QStringLiteral("未找到该采集规则"),
                [&c, trimRules](const Row& r) { fillCollectionRule(r, c, trimRules); });
    finish(c, error);
}

void LoadIntermediateRule(const QSqlDatabase& db, TRDataKey& k, const QString& id, SynonymDraw draw)
{
    const QString error = loadRow(db, "rule_key", id, QStringLiteral("中间规则编号无效"),
                                  QStringLiteral("未找到该中间规则"), [&k, draw](const Row& r) {
                                      k.id = r.integer("id");
                                      k.name = r.trimmed("name");
                                      k.key_title = r.trimmed("key_title");
                                      k.key_content = r.trimmed("key_content");
                                      k.mg_title = r.trimmed("mg_title");
                                      k.mg_content = r.trimmed("mg_content");
                                      k.usenum = r.integer("usenum");
                                      // Only trailing blanks go, so the first line keeps any
                                      // leading whitespace before the draw splits it into lines.
                                      k.synword = trimRight(r.text("synword"));
                                      // With Now, each load draws anew, so two loads of the same
                                      // rule can hold different synonym lines.
                                      if (draw == SynonymDraw::Now)
                                          k.synword = DrawSynonyms(k.synword, k.usenum);
                                      k.wordsplit = r.trimmed("wordsplit");
                                      // An empty separator falls back to "=".
                                      if (k.wordsplit.isEmpty())
                                          k.wordsplit = QStringLiteral("=");
                                      k.psortlevel = r.integer("psortlevel");
                                      k.imgmark = r.flag("imgmark");
                                      k.imgmarkfilename = r.text("imgmarkfilename");
                                      k.imgwz = r.integer("imgwz");
                                      k.imgalpha = r.integer("imgalpha");
                                      // QVariant::toFloat gives 0 for a NULL or non-numeric value.
                                      k.logow = r.raw("logow").toFloat();
                                      k.logoh = r.raw("logoh").toFloat();
                                  });
    finish(k, error);
}

void LoadPublishingRule(const QSqlDatabase& db, TRDataPost& p, const QString& id)
{
    const QString error = loadRow(
        db, "rule_post", id, QStringLiteral("发布规则编号无效"), QStringLiteral("未找到该发布规则"),
        [&p](const Row& r) {
            p.id = r.integer("id");
            p.name = r.trimmed("name");
            p.URLchk = emptyWhenBareHttp(r.trimmed("URLchk"));
            p.URLpost = emptyWhenBareHttp(r.trimmed("URLpost"));
            p.URLreply = emptyWhenBareHttp(r.trimmed("URLreply"));
            p.isreply = r.flag("isreply");
            // Each length on its own: an empty minimum is no minimum, an empty maximum the
            // usual one. A maximum the person set holds even when its minimum was never written.
            const QVariant lens[] = {r.raw("Len_t_s"), r.raw("Len_t_l"), r.raw("Len_c_s"), r.raw("len_c_l")};
            // The fallbacks, in the order of lens: title minimum 0, title maximum 200, content
            // minimum 0, content maximum 5000.
            const int fallback[] = {0, 200, 0, 5000};
            int values[4] = {};
            for (int i = 0; i < 4; ++i) {
                bool ok = false;
                const int value = lens[i].toInt(&ok);
                // A NULL or unreadable value takes its fallback, and a negative one is made
                // positive: NULL in Len_t_l gives 200, "-150" gives 150, "abc" gives the fallback.
                values[i] = ok && !lens[i].isNull() ? std::abs(value) : fallback[i];
            }
            p.Len_t_s = values[0];
            p.Len_t_l = values[1];
            p.Len_c_s = values[2];
            p.len_c_l = values[3];
            p.iscut = r.flag("iscut");
            p.ptitle = r.trimmed("ptitle");
            p.pcontent = r.trimmed("pcontent");
            p.puser = r.trimmed("puser");
            p.ppsw = r.trimmed("ppsw");
            p.pfiles = r.trimmed("pfiles");
            p.psurl = r.trimmed("psurl");
            p.replyfield = r.trimmed("replyfield");
            // With no reply field of its own, replies go to the content field.
            if (p.replyfield.isEmpty())
                p.replyfield = p.pcontent;
            p.replyMarker = QStringLiteral("replyno");
            p.para1 = r.trimmed("para1");
            p.userlist = r.trimmed("userlist");
            p.accountmod = r.flag("accountmod");
            p.paralist = r.trimmed("paralist");
            p.paralistvalue = r.trimmed("paralistvalue");
            p.FTP = r.flag("FTP");
            p.FTPserver = r.trimmed("FTPserver");
            // 21 and, below, 80 are the fallbacks ReadInt gets for the two ports.
            p.FTPport = r.integer("FTPport", 21);
            p.FTPuser = r.trimmed("FTPuser");
            p.FTPpsw = r.trimmed("FTPpsw");
            p.FTPpasv = r.integer("FTPpasv");
            p.ftpisproxy = r.integer("ftpisproxy");
            p.ftpproxyurl = r.trimmed("ftpproxyURL");
            p.ftpproxyport = r.integer("ftpproxyport", 80);
            p.ftpproxyuser = r.trimmed("ftpproxyuser");
            p.ftpproxypwd = r.trimmed("ftpproxypwd");
            p.ymupdir = r.integer("ymupdir");
            p.codepage = r.integer("codepage");
            p.TransLang = r.integer("TransLang");
            // Each line becomes a name with a comma on both sides: "a\r\nb" gives ",a,b," and an
            // empty column gives ",,".
            p.TransParas = u',' + r.text("TransParas").replace(kCrLf, QStringLiteral(",")) + u',';
            p.transmod = r.integer("transmod");
            p.pathfile = r.trimmed("pathfile");
            p.URLfile = r.trimmed("URLfile");
            p.isloginpost = r.flag("isloginpost");
            p.postcookies = r.text("postcookies");
            p.postokcode = r.trimmed("postokcode");
            p.postaddurl = r.text("postaddurl");
            // The referer is read only for a post that logs in; otherwise it stays empty.
            p.postreferer = p.isloginpost ? r.trimmed("postreferer") : QString();
            p.isubb = r.flag("isubb");
            p.iscrlf = r.flag("iscrlf");
            p.ftpdelay = r.integer("ftpdelay");
            p.emptybody = r.flag("emptybody");
            p.certmode = r.integer("certmode");
            p.certpin = r.trimmed("certpin");
            p.reuseconn = r.flag("reuseconn");
        });
    finish(p, error);
}

} // namespace mossgrove
