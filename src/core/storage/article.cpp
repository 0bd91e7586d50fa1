#include "storage/article.h"

#include "rules/blocks.h"
#include "rules/codepage.h"
#include "storage/database.h"
#include "storage/loaders.h"
#include "storage/rowdigests.h"
#include "storage/statements.h"
#include "storage/validators.h"

#include <algorithm>
#include <vector>

namespace mossgrove {

namespace {

bool readFlag(const QString& value)
{
    return ReadBool(QVariant(value));
}

bool readListRow(const QSqlDatabase& db, TRDataFile& file, const QString& id)
{
    bool numeric = false;
    const qlonglong key = id.trimmed().toLongLong(&numeric);
    if (!numeric)
        return false;
    KeptQuery q(db, QStringLiteral("SELECT * FROM list WHERE id=?"));
    if (!q.exec({key}) || !q.next())
        return false;
    const RowValues r = q.row();
    if (r.value("title").isNull())
        return false;
    file.id = ReadInt(r.value("id"), 0);
    file.planid = ReadInt(r.value("planid"), 0);
    file.cid = ReadInt(r.value("cid"), 0);
    file.listlink = TrimControl(r.value("listlink").toString());
    file.listTitle = r.value("title").toString();
    file.title = file.listTitle;
    file.link = TrimControl(r.value("link").toString());
    file.litpic = TrimControl(r.value("litpic").toString());
    file.paras = TrimControl(r.value("paras").toString());
    file.posttime = ParseDateTime(r.value("posttime"));
    if (!file.posttime.isValid())
        file.posttime = QDateTime::currentDateTime();
    file.storedPosttime = file.posttime;
    file.errflag = ReadInt(r.value("errflag"), 0);
    return true;
}

QStringList itemNames(const TRDataCj& cj)
{
    QStringList bodies;
    for (const NamedBlock& b : SplitBlocks(cj.pagesitem))
        bodies.append(b.body);
    QStringList names;
    for (const QString& line : SplitLines(bodies.join(QStringLiteral("\r\n")))) {
        if (!TrimControl(line).isEmpty())
            names.append(line);
    }
    for (const QString& fixed : {items::kTitle, items::kThumbnail, items::kArticleUrl}) {
        if (!names.contains(fixed))
            names.append(fixed);
    }
    return names;
}

// The article's pages and the items each lists, read once for all items.
struct PageItems
{
    QStringList pages;
    QList<QStringList> items;
};

PageItems pageItems(const TRDataCj& cj)
{
    PageItems p;
    for (const QString& line : SplitLines(cj.pagesname)) {
        const QString page = TrimControl(line);
        p.pages.append(page);
        p.items.append(SplitLines(ExtractBlock(page, cj.pagesitem)));
    }
    return p;
}

// Walks the pages up to the first that lists the item; on the way the page that is
// paginated is noted for the article.
int pageIndexOf(const QString& name, const TRDataCj& cj, const PageItems& p, int& paginatedPageIndex)
{
    for (int i = 0; i < p.pages.size(); ++i) {
        if (p.pages.at(i) == cj.spfrompage)
            paginatedPageIndex = i + 1;
        if (p.items.at(i).contains(name))
            return i + 1;
    }
    return 0;
}

// The data items as the rule's texts define them. Every article of a plan gets the same
// items from the same texts, so the last derivation is kept together with every text it
// was made from and reused only when all of them are equal to this article's: an edited
// rule (a configuration window, an import, another process) has other texts and is
// derived afresh, so what is reused is always what the texts give now. Only the block
// parsing is saved (a pattern compiled and matched per item and page); the rule itself is
// still loaded from the database for every article.
struct DerivedItems
{
    bool valid = false;
    bool trimRules = false;
    QString pagesname, pagesitem, spfrompage, userpararule, userparaflag, paralistvalue;
    QList<TRParaItem> items;
    int paginatedPageIndex = -1;

    bool madeFrom(const TRDataCj& cj, const TRDataPost& post, bool trim) const
    {
        return valid && trimRules == trim && pagesname == cj.pagesname && pagesitem == cj.pagesitem &&
               spfrompage == cj.spfrompage && userpararule == cj.userpararule &&
               userparaflag == cj.userparaflag && paralistvalue == post.paralistvalue;
    }
};

void deriveItems(TRDataFile& file, bool trimRules)
{
    thread_local DerivedItems last;
    const TRDataCj& cj = file.cj;
    if (last.madeFrom(cj, file.post, trimRules)) {
        file.items = last.items;
        file.paginatedPageIndex = last.paginatedPageIndex;
        return;
    }
    const PageItems pages = pageItems(cj);
    for (const QString& name : itemNames(cj)) {
        TRParaItem item;
        item.name = name;
        item.rule = ExtractBlock(name, cj.userpararule);
        if (trimRules)
            item.rule = TrimControl(item.rule);
        ParseItemOptions(ExtractBlock(name, cj.userparaflag), item);
        item.pageIndex = pageIndexOf(name, cj, pages, file.paginatedPageIndex);
        item.used = name == items::kTitle || name == items::kContent || name == items::kThumbnail ||
                    name == items::kArticleUrl || file.post.paralistvalue.contains(ItemTag(name));
        file.items.append(item);
    }
    last = {true,
            trimRules,
            cj.pagesname,
            cj.pagesitem,
            cj.spfrompage,
            cj.userpararule,
            cj.userparaflag,
            file.post.paralistvalue,
            file.items,
            file.paginatedPageIndex};
}

void buildPostParams(TRDataFile& file)
{
    const TRDataPost& post = file.post;
    for (const NamedBlock& b : SplitBlocks(post.paralistvalue)) {
        const QString name = TrimControl(b.name);
        if (!name.isEmpty())
            file.postParams.append({name, b.body, {}});
    }
    const std::pair<QString, QString> defaults[] = {
        {post.ptitle, ItemTag(items::kTitle)},
        {post.pcontent, ItemTag(items::kContent)},
        {post.psurl, ItemTag(items::kArticleUrl)},
    };
    for (const auto& [param, tag] : defaults) {
        if (param.isEmpty())
            continue;
        const bool present = std::any_of(file.postParams.cbegin(), file.postParams.cend(),
                                         [&](const TRpostpara& p) { return p.name == param; });
        if (!present)
            file.postParams.append({param, tag, {}});
    }
    for (TRpostpara& p : file.postParams) {
        if (!p.templ.isEmpty())
            continue;
        for (const auto& [param, tag] : defaults) {
            if (!param.isEmpty() && p.name == param) {
                p.templ = tag;
                break;
            }
        }
    }
}

} // namespace

namespace {

QString loadPlanRows(const QSqlDatabase& db, const QString& planId, TRDataPlan& plan, TRDataCj& cj,
                     TRDataKey& key, TRDataPost* post, bool trimRules)
{
    LoadPlan(db, plan, planId);
    if (ValidatePlan(plan) != 0)
        return plan.error;
    LoadCollectionRule(db, cj, QString::number(*plan.rulecj), trimRules);
    if (ValidateCollectionRule(cj, plan.name) != 0)
        return cj.error;
    LoadIntermediateRule(db, key, QString::number(*plan.rulemg), SynonymDraw::Later);
    if (ValidateIntermediateRule(key, plan.name) != 0)
        return key.error;
    if (post) {
        LoadPublishingRule(db, *post, QString::number(*plan.rulepost));
        if (ValidatePublishingRule(*post, plan.name) != 0)
            return post->error;
    }
    return {};
}

// A usable plan and its rules as loaded from rows with a given digest (server stores).
struct KeptPlanLoad
{
    QString planId;
    bool trimRules = false;
    bool withPost = false;
    QByteArray digest;
    TRDataPlan plan;
    TRDataCj cj;
    TRDataKey key; // the synonyms as stored, drawn for each load
    TRDataPost post;
};

} // namespace

QString LoadPlanWithRules(const QSqlDatabase& db, const QString& planId, TRDataPlan& plan, TRDataCj& cj,
                          TRDataKey& key, TRDataPost* post, bool trimRules)
{
    // On a server store every article would cost four round trips for rows that change
    // only when someone edits them: while the server's digest of the rows stays the same,
    // what they gave last time is used again. The digest is taken for every load, so an
    // edit made anywhere takes effect at the next article, as when the rows are read.
    bool numeric = false;
    const qlonglong id = planId.trimmed().toLongLong(&numeric);
    const QByteArray digest = numeric ? PlanRowsDigest(db, id) : QByteArray();
    thread_local std::vector<KeptPlanLoad> kept;
    const auto same = [&](const KeptPlanLoad& k) {
        return k.planId == planId && k.trimRules == trimRules && k.withPost == (post != nullptr);
    };
    const auto found = digest.isEmpty() ? kept.end() : std::find_if(kept.begin(), kept.end(), same);
    QString problem;
    if (found != kept.end() && found->digest == digest) {
        plan = found->plan;
        cj = found->cj;
        key = found->key;
        if (post)
            *post = found->post;
    } else {
        problem = loadPlanRows(db, planId, plan, cj, key, post, trimRules);
        if (found != kept.end())
            kept.erase(found);
        if (!digest.isEmpty() && problem.isEmpty()) {
            // A drain of several plans takes them in turn; each may be kept with and without its
            // publishing rule (the article stage and the list stage).
            constexpr size_t kPlansKept = 8;
            if (kept.size() == kPlansKept)
                kept.erase(kept.begin());
            kept.push_back(
                {planId, trimRules, post != nullptr, digest, plan, cj, key, post ? *post : TRDataPost()});
        }
    }
    key.synword = DrawSynonyms(key.synword, key.usenum);
    return problem;
}

void ParseItemOptions(const QString& options, TRParaItem& item)
{
    const QStringList v = options.split(u',');
    const auto n = v.size();
    if (n < 4)
        return;
    item.matchMany = readFlag(v.at(0));
    item.containsFiles = readFlag(v.at(1));
    item.isFileUrl = readFlag(v.at(2));
    item.tidyGroup = v.at(3);
    if (n > 4)
        item.synonymRewrite = readFlag(v.at(4));
    if (n > 5)
        item.extension = TrimControl(v.at(5));
    if (n > 6)
        item.paginated = readFlag(v.at(6));
    if (n > 8) {
        item.trim = readFlag(v.at(7));
        item.notEmpty = readFlag(v.at(8));
    }
    if (n > 9)
        item.decode = readFlag(v.at(9));
    if (n > 10)
        item.noReferer = readFlag(v.at(10));
}

void LoadArticle(const QSqlDatabase& db, TRDataFile& file, TRDataPlan& plan, const QString& id,
                 bool trimRules)
{
    file = TRDataFile();
    if (id.trimmed().isEmpty() || !readListRow(db, file, id)) {
        file.error = QStringLiteral("未找到该文章");
        return;
    }
    file.error =
        LoadPlanWithRules(db, QString::number(file.planid), plan, file.cj, file.key, &file.post, trimRules);
    if (!file.error.isEmpty())
        return;

    deriveItems(file, trimRules);
    buildPostParams(file);

    const qsizetype entries = SplitLines(file.cj.pagesname).size() + 1;
    file.pageSources.resize(entries);
    file.pageUrls.resize(entries);
    file.pageUrls[0] = file.listlink;
    file.loaded = true;
}

} // namespace mossgrove
