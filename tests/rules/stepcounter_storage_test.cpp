/*
 * These tests check that a step counter keeps its position only in the label text stored in the
 * rule_c table. Each stage reads the Urllist text, lets AdvanceStepLabels expand it and advance
 * its labels in place, and then writes the advanced text back. The next stage therefore continues
 * the sequence.
 */
#include "fixedclock.h"
#include "rules/steplabels.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Reads the Urllist column of one row. If no row is found, the expectation fails and the invalid
// QVariant gives an empty string.
QString readUrllist(QSqlDatabase db, int id)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), id);
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toString();
}

void writeUrllist(QSqlDatabase db, int id, const QString& text)
{
    QSqlQuery q(db);
    // Both values are bound parameters, so quotes and SQL text inside the pattern are stored as
    // ordinary characters.
    q.prepare(QStringLiteral("UPDATE rule_c SET Urllist=:Urllist WHERE id=:id"));
    q.bindValue(QStringLiteral(":Urllist"), text);
    q.bindValue(QStringLiteral(":id"), id);
    EXPECT_TRUE(q.exec());
}

} // namespace

// The counters' only state is the label text: each use reads it from the rule, expands
// it and stores the advanced text back, so the sequence continues across stages.
TEST(StepCounterStorage, CountersContinueFromTheStoredText)
{
    test::TestFolder folder;
    const test::FixedClock clock(QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
    // In s=noloop,001,100,50,001 the last field is the next value to emit. The quote and SQL
    // keywords in the suffix check that the text survives the database round trip unchanged.
    const QString pattern =
        QStringLiteral("http://站点/列表_<%s=noloop,001,100,50,001%>'; DROP TABLE rule_c;--.html");
    const int id = folder.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), QStringLiteral("r")},
                                                            {QStringLiteral("Urllist"), pattern}});
    QStringList urls;
    // Trace: the first stage emits 001 and stores 051. The second emits 051. 051+50 would pass
    // 100, so the third emits the end value 100, and noloop keeps it there on the fourth stage.
    // The three-digit padding of the start value carries through to every value.
    for (int stage = 0; stage < 4; ++stage) {
        QString labels = readUrllist(folder.db(), id);
        urls << AdvanceStepLabels(labels, clock);
        writeUrllist(folder.db(), id, labels);
    }
    const QString prefix = QStringLiteral("http://站点/列表_");
    const QString suffix = QStringLiteral("'; DROP TABLE rule_c;--.html");
    EXPECT_EQ(urls, QStringList({prefix + "001" + suffix, prefix + "051" + suffix, prefix + "100" + suffix,
                                 prefix + "100" + suffix}));
    // The stored label ends on 100. It now holds the next value and is no longer the starting 001.
    EXPECT_EQ(readUrllist(folder.db(), id),
              QStringLiteral("http://站点/列表_<%s=noloop,001,100,50,100%>") + suffix);
}
