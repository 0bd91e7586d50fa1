#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace mossgrove {

// Plans and the three kinds of rules belong to groups (table glist); each kind has its
// own table and its own last-selected setting in the base row.
enum class GroupKind
{
    Plan,
    Cj,
    Key,
    Post
};

struct GroupKindInfo
{
    QString type;      // glist.g_type
    QString table;     // the table holding the rows
    QString recColumn; // base column of the row last selected in its editor
};

const GroupKindInfo& KindInfo(GroupKind kind);

struct GroupedRow
{
    QString id;
    QString name;
};

struct RowGroup
{
    QString id;
    QString name;
    QList<GroupedRow> rows;
};

// Rows whose group is not a group of their kind go into the kind's group with the
// highest id, so that no row is lost from the trees. Errors are ignored.
void MoveOrphanRows(const QSqlDatabase& db, GroupKind kind);

// Every group of the kind (also empty ones) with its rows; groups and rows sorted by
// name as a Chinese reader expects (pinyin, letters without case). A failing query gives
// no groups and its error text in *error.
QList<RowGroup> LoadRowGroups(const QSqlDatabase& db, GroupKind kind, QString* error = nullptr);

// A name is taken when a row of the table (a group of the kind) already has it, letters
// compared without case. exceptId leaves one row (group) out, so a row may keep its own
// name in another case. False on a query error.
bool RowNameTaken(const QSqlDatabase& db, GroupKind kind, const QString& name, const QString& exceptId = {});
bool GroupNameTaken(const QSqlDatabase& db, GroupKind kind, const QString& name,
                    const QString& exceptId = {});

// The wanted name, or the first free wanted(1), wanted(2), ... up to wanted(1000).
// alsoTaken names further names not to use (for example renames not saved yet).
using NameFilter = std::function<bool(const QString&)>;
QString UniqueRowName(const QSqlDatabase& db, GroupKind kind, const QString& wanted,
                      const NameFilter& alsoTaken = {});
QString UniqueGroupName(const QSqlDatabase& db, GroupKind kind, const QString& wanted,
                        const NameFilter& alsoTaken = {});

// Why a name cannot be used for a plan, rule or group (empty text when it can): empty,
// or holding one of < > [ ] = / @ %. Uniqueness is checked separately.
QString NameFormProblem(const QString& trimmedName);

} // namespace mossgrove
