#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace mossgrove {

// The version steps that bring an older database to the current schema. Each step
// probes before it changes anything, so a step interrupted by a failure can run again
// at the next start.
class SchemaSteps
{
public:
    SchemaSteps(QSqlDatabase db, std::function<void(const QString&)> showMessage);

    // Runs every step newer than version, in order; false at the first failing step.
    bool run(const QString& version);
    QString failure() const { return m_failure; }
    // The step versions that ran, for the caller's report.
    QStringList ran() const { return m_ran; }
    // Lets a caller refuse a step before it runs, as if it had failed; tests use it to
    // leave a database half-way through an upgrade.
    void setStepGate(std::function<bool(const QString& version)> gate) { m_gate = std::move(gate); }

    struct Column
    {
        const char* table;
        const char* column;
        const char* type;       // Jet type as the statement names it
        const char* defaultSql; // default in the ADD statement
        const char* fillSql;    // value given to existing rows
        const char* prefix;     // message prefix ("表", "文章表" ...)
        const char* verb = "加入";
        bool nullClause = true;
        const char* message = nullptr; // a message of its own instead of the pattern
    };

private:
    bool addColumn(const Column& c);
    bool hasColumn(const QString& table, const QString& column) const;
    bool fail(const QString& message);
    bool execOrFail(const QString& sql, const QString& message);
    void execIgnoringErrors(const QString& sql);

    bool step245();
    bool step2412();
    bool step2419();
    bool step2423();
    bool step266();
    bool convertPublishingRules24();
    bool convertCollectionRules24();

    QSqlDatabase m_db;
    std::function<void(const QString&)> m_show;
    QString m_failure;
    QStringList m_ran;
    std::function<bool(const QString&)> m_gate;
};

} // namespace mossgrove
