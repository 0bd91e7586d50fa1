#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace mossgrove {

// Plans and the articles they collected, as the plan and rule editors change them.
// Fallible functions return false on a database error with its message in *error.

// The collection rule a plan uses as stored (null when none); false also when the plan
// is gone.
bool ReadPlanCollectionRule(const QSqlDatabase& db, qint64 planId, QVariant* rule, QString* error = nullptr);

// The plans that use a collection rule, by id.
QList<qint64> PlansUsingCollectionRule(const QSqlDatabase& db, qint64 ruleId);

// Every article of a plan, published or not.
bool DeletePlanArticles(const QSqlDatabase& db, qint64 planId, QString* error = nullptr);

// A plan's name and how many of its articles wait to be published; false also when the
// plan is gone.
bool ReadWaitingArticles(const QSqlDatabase& db, qint64 planId, QString* planName, int* count,
                         QString* error = nullptr);
// Removes a plan's articles that wait to be published; *deleted is the number the
// database reports (below 0 when it cannot say).
bool DeleteWaitingArticles(const QSqlDatabase& db, qint64 planId, int* deleted, QString* error = nullptr);

// An article's processed flag and error code; false also when the article is gone.
bool ReadArticleFlags(const QSqlDatabase& db, qint64 articleId, bool* processed, int* errflag,
                      QString* error = nullptr);

// A plan's name; false (name untouched) when it could not be read or the plan is gone.
bool ReadPlanName(const QSqlDatabase& db, qint64 planId, QString* name, QString* error = nullptr);

// Whether a plan has an article waiting to be processed.
bool HasWaitingArticle(const QSqlDatabase& db, qint64 planId, QString* error = nullptr);

// How many articles were published on the given day (sent to the target; a duplicate
// found there also carries postflag, with result code 1, and is not counted).
int CountPublishedOn(const QSqlDatabase& db, const QDate& day);

} // namespace mossgrove
