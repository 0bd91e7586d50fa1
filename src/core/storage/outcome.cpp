#include "storage/outcome.h"

#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <iterator>
#include <utility>
#include <vector>

namespace mossgrove {

namespace {

const char* const kNames[] = {"正常",         "文章重复",     "文章采集失败", "标题处理异常", "检查重复失败",
                              "采集分页失败", "数据分析失败", "附件下载异常", "附件上传异常", "文章发布异常",
                              "文章回复异常", "正在发布",     "发布结果未知"};

} // namespace

QString ArticleOutcomeText(int code)
{
    if (code < 0 || code >= int(std::size(kNames)))
        return QString::number(code);
    return QString::number(code) + u' ' + QString::fromUtf8(kNames[code]);
}

QStringList ArticleOutcomeTexts()
{
    QStringList texts;
    for (int code = 0; code < int(std::size(kNames)); ++code)
        texts << ArticleOutcomeText(code);
    return texts;
}

bool WriteArticleResult(const QSqlDatabase& db, int articleId, const ArticleResult& result, QString* error)
{
    // Only the columns the result sets are written: a failure leaves postflag and chkflag
    // as the row had them.
    std::vector<std::pair<QString, QVariant>> columns{{QStringLiteral("actionflag"), 1}};
    if (result.refusedByWords)
        columns.emplace_back(QStringLiteral("chkflag"), 1);
    columns.emplace_back(QStringLiteral("errflag"), StoredErrflag(result.outcome));
    if (result.onTarget)
        columns.emplace_back(QStringLiteral("postflag"), 1);
    if (result.postedAt.isValid())
        columns.emplace_back(QStringLiteral("posttime"), FormatDateTime(result.postedAt));
    QStringList sets;
    for (const auto& [name, value] : columns)
        sets << name + QStringLiteral("=:") + name;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE list SET %1 WHERE id=:id").arg(sets.join(u',')));
    for (const auto& [name, value] : columns)
        q.bindValue(u':' + name, value);
    q.bindValue(QStringLiteral(":id"), articleId);
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace mossgrove
