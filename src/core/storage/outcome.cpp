#include "storage/outcome.h"

#include "storage/database.h"
#include "storage/statements.h"

#include <QSqlError>
#include <iterator>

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
    std::vector<std::pair<const char*, QVariant>> columns{{"actionflag", 1}};
    if (result.refusedByWords)
        columns.emplace_back("chkflag", 1);
    columns.emplace_back("errflag", StoredErrflag(result.outcome));
    if (result.onTarget)
        columns.emplace_back("postflag", 1);
    if (result.postedAt.isValid())
        columns.emplace_back("posttime", FormatDateTime(result.postedAt));

    // The few statements this gives are each kept prepared with the connection.
    QString sql = QStringLiteral("UPDATE list SET ");
    QVariantList values;
    for (const auto& [name, value] : columns) {
        if (!values.isEmpty())
            sql += u',';
        sql += QLatin1String(name) + QLatin1String("=?");
        values.append(value);
    }
    sql += QLatin1String(" WHERE id=?");
    values.append(articleId);
    {
        KeptQuery kept(db, sql, KeptQuery::Use::Write);
        if (kept.exec(values))
            return true;
    }

    // A write that failed changed nothing. It is made once more as a statement of its
    // own, whose failure is reported: in the words the store has always given for it
    // (Qt's, which for a statement that cannot be prepared are not SQLite's).
    QStringList sets;
    for (const auto& [name, value] : columns)
        sets << QLatin1String(name) + QStringLiteral("=:") + QLatin1String(name);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE list SET %1 WHERE id=:id").arg(sets.join(u',')));
    for (const auto& [name, value] : columns)
        q.bindValue(u':' + QLatin1String(name), value);
    q.bindValue(QStringLiteral(":id"), articleId);
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace mossgrove
