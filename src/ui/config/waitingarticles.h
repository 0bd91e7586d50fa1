#pragma once

#include "storage/planrows.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

class QWidget;

namespace mossgrove {

// Articles the list stage found that were not published yet wait in the plan's queue.
// When a rule or plan change means they were found by rules no longer in force, they
// are dropped so that the plans collect them again; the person is asked first, with the
// number per plan, and what was dropped goes to the work log. Nothing is asked when no
// article waits. True when articles were dropped.
bool DropWaitingArticles(QWidget* parent, const QSqlDatabase& db, const QList<qint64>& planIds,
                         const QString& reason);

} // namespace mossgrove
