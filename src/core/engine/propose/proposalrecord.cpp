// The proposed collection rule as a record, and saving it as a new rule through the
// rule import, as a rule text brought in by hand would be saved.

#include "engine/propose/listrules.h"
#include "engine/propose/propose.h"
#include "storage/groups.h"
#include "storage/ruleimport.h"
#include "storage/ruletext.h"

#include <QSqlField>
#include <QSqlRecord>

namespace mossgrove {

namespace {

const QString kPage = QStringLiteral("文章页");
const QString kCrLf = QStringLiteral("\r\n");

QString block(const QString& name, const QString& body)
{
    return QStringLiteral("<@") + name + QStringLiteral("@>") + body + QStringLiteral("<@/") + name +
           QStringLiteral("@>");
}

// The options of an item as the editor stores them (匹配多条, 包含文件, 作为文件网址, 整理组,
// 伪原创, 扩展名, 有分页, 去首尾空白, 不允许空, 字符解码), -1 for a ticked box.
QString itemFlags(bool body, bool paginated)
{
    return body ? QStringLiteral("0,-1,0,,0,,%1,-1,-1,0").arg(paginated ? -1 : 0)
                : QStringLiteral("0,0,0,,0,,0,-1,0,0");
}

void add(QSqlRecord& r, const QString& name, const QVariant& value)
{
    QSqlField f(name, value.metaType());
    f.setValue(value);
    r.append(f);
}

} // namespace

TRDataCj ProposedCollectionRule(const QString& name, const QString& listUrl, const ListProposal& list,
                                const ArticleProposal& article)
{
    TRDataCj c;
    c.name = name;
    c.Urllist = listUrl;
    c.RLlist = list.list;
    c.RLlisttitle = list.listTitle;
    c.Urlfile = list.urlFile;
    // The collection editor's defaults for a new rule: titles of any real length, links
    // and pictures in href and src, every entry of the list.
    c.len_t = propose::kTitleMin;
    c.lentl = propose::kTitleMax;
    c.urlattr = QStringLiteral("href\r\nsrc");
    c.getall = true;
    c.testurl = listUrl;
    c.pagesname = kPage;
    QStringList names, rules, flags;
    const bool paginated = !article.pagination.isEmpty();
    for (const ItemProposal& item : article.items) {
        names << item.name;
        rules << block(item.name, item.rule);
        flags << block(item.name, itemFlags(item.name == QStringLiteral("正文"), paginated));
    }
    if (names.isEmpty())
        names << QStringLiteral("标题") << QStringLiteral("正文");
    c.pagesitem = block(kPage, names.join(kCrLf));
    c.userparaname = names.join(kCrLf);
    c.userpararule = rules.join(kCrLf);
    c.userparaflag = flags.join(kCrLf);
    // The body's pictures are downloaded with the article.
    c.down = true;
    c.filetype = QStringLiteral("jpg\r\njpeg\r\npng\r\ngif\r\nwebp");
    c.filedownsign = QStringLiteral("src");
    if (paginated) {
        c.spfrompage = kPage;
        c.subpageflag = 1; // pagination links collected from the page
        c.RLpage = article.pagination;
        c.RLpageurl = article.paginationLinks;
        c.subpagemax = 20;
    }
    return c;
}

SavedProposal SaveProposedRule(const QSqlDatabase& db, const TRDataCj& c, int groupId)
{
    SavedProposal out;
    if (groupId <= 0) {
        QString error;
        const QList<RowGroup> groups = LoadRowGroups(db, GroupKind::Cj, &error);
        for (const RowGroup& g : groups) {
            const int id = g.id.toInt();
            if (id > 0 && (groupId <= 0 || id < groupId))
                groupId = id;
        }
        if (groupId <= 0) {
            out.error = error.isEmpty() ? QStringLiteral("数据库中没有采集规则分组") : error;
            return out;
        }
    }
    QSqlRecord row;
    add(row, QStringLiteral("id"), 0);
    add(row, QStringLiteral("name"), c.name);
    add(row, QStringLiteral("Urllist"), c.Urllist);
    add(row, QStringLiteral("RLlist"), c.RLlist);
    add(row, QStringLiteral("RLlisttitle"), c.RLlisttitle);
    add(row, QStringLiteral("Urlfile"), c.Urlfile);
    add(row, QStringLiteral("len_t"), c.len_t);
    add(row, QStringLiteral("lentl"), c.lentl);
    add(row, QStringLiteral("urlattr"), c.urlattr);
    add(row, QStringLiteral("getall"), c.getall);
    add(row, QStringLiteral("testurl"), c.testurl);
    add(row, QStringLiteral("pagesname"), c.pagesname);
    add(row, QStringLiteral("pagesitem"), c.pagesitem);
    add(row, QStringLiteral("pagesrule"), QString());
    add(row, QStringLiteral("pagesurl"), QString());
    add(row, QStringLiteral("userparaname"), c.userparaname);
    add(row, QStringLiteral("userpararule"), c.userpararule);
    add(row, QStringLiteral("userparaflag"), c.userparaflag);
    add(row, QStringLiteral("down"), c.down);
    add(row, QStringLiteral("filetype"), c.filetype);
    add(row, QStringLiteral("filedownsign"), c.filedownsign);
    add(row, QStringLiteral("spfrompage"), c.spfrompage);
    add(row, QStringLiteral("subpageflag"), c.subpageflag);
    add(row, QStringLiteral("RLpage"), c.RLpage);
    add(row, QStringLiteral("RLpageurl"), c.RLpageurl);
    add(row, QStringLiteral("subpagemax"), c.subpagemax);
    // What the pages were fetched with (the login browser's cookies, a chosen character
    // set) goes with the rule, so that its runs fetch them alike.
    add(row, QStringLiteral("URLlogin"), c.URLlogin);
    add(row, QStringLiteral("lgcookies"), c.lgcookies);
    add(row, QStringLiteral("charset"), c.charset);

    const QString text =
        BuildRuleExportText(RuleTableColumns(db, RuleKind::Collection), row, RuleKind::Collection);
    // A taken name gets the next free name(1), name(2)...: a proposal never replaces a rule.
    const RuleImportResult r = ImportRuleText(db, RuleKind::Collection, text, groupId,
                                              [](const QString&) { return std::optional<bool>(false); });
    if (r.status != RuleImportResult::Status::Imported) {
        out.error = r.message.isEmpty() ? QStringLiteral("保存采集规则失败") : r.message;
        return out;
    }
    out.id = r.ruleId;
    out.name = r.name;
    return out;
}

} // namespace mossgrove
