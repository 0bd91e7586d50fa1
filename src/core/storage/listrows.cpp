#include "storage/listrows.h"

namespace mossgrove {

QString DuplicateCondition(int chkmode, bool hashMode)
{
    switch (chkmode) {
    case 0:
        return hashMode ? QStringLiteral("hashlink =:link ") : QStringLiteral("link =:link ");
    case 1:
        return hashMode ? QStringLiteral("hashtitle =:title ") : QStringLiteral("title=:title ");
    case 2:
        return hashMode ? QStringLiteral("hashlink =:link and hashtitle =:title ")
                        : QStringLiteral("link =:link and title=:title ");
    default:
        return {};
    }
}

QString DuplicateLookupSql(int chkmode, bool hashMode, bool ownPlanOnly)
{
    const QString condition = DuplicateCondition(chkmode, hashMode);
    if (condition.isEmpty())
        return {};
    QString sql = ownPlanOnly ? QStringLiteral("SELECT id FROM list WHERE planid=:planid AND ") + condition
                              : QStringLiteral("SELECT id FROM list WHERE ") + condition;
    sql += QStringLiteral("LIMIT 1");
    return sql;
}

QString NewEntrySql(bool hashMode)
{
    return hashMode ? QStringLiteral(
                          "INSERT INTO list(planid,cid,listlink,title,hashtitle,link,hashlink,litpic,paras,"
                          "chkflag,actionflag,posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,"
                          ":title,:hashtitle,:link,:hashlink,:litpic,:paras,0,0,:posttime,0,0)")
                    : QStringLiteral(
                          "INSERT INTO list(planid,cid,listlink,title,link,litpic,paras,chkflag,actionflag,"
                          "posttime,postflag,errflag) VALUES(:planid,:cid,:listlink,:title,:link,:litpic,"
                          ":paras,0,0,:posttime,0,0)");
}

EntrySavepoint::EntrySavepoint(QSqlQuery& query, bool active) : m_query(query), m_active(active)
{
    if (m_active)
        m_query.exec(QStringLiteral("SAVEPOINT entry"));
}

EntrySavepoint::~EntrySavepoint()
{
    if (!m_active)
        return;
    if (m_failed)
        m_query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT entry"));
    m_query.exec(QStringLiteral("RELEASE SAVEPOINT entry"));
}

} // namespace mossgrove
