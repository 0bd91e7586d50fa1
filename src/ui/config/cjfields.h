#pragma once

#include "config/rowwidgets.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <optional>

class QSqlTableModel;
class QToolButton;

namespace mossgrove {

struct EngineContext;
struct TRDataCj;
class LogSink;

// The collection rule editor's row: the selected rule_c row of the editor's model. The
// named-block pages read and write their columns through it, so the model always holds
// the rule as it stands on screen (the tests build their rule from that row).
class CjRow
{
public:
    void attach(QSqlTableModel* model, int row)
    {
        m_model = model;
        m_row = row;
    }
    bool valid() const { return m_model && m_row >= 0; }
    int row() const { return m_row; }
    // The column's text with CR LF line breaks; empty for NULL or without a row.
    QString text(const char* column) const;
    // Writes the value when it differs from the stored one.
    void setText(const char* column, const QString& value);

private:
    QSqlTableModel* m_model = nullptr;
    int m_row = -1;
};

// Runs one of the core rule tests on the rule built from the unsaved row; the lambda
// may adjust the rule first (the tidy page puts its grid into it).
using RuleTestCall = std::function<bool(EngineContext&, TRDataCj&, LogSink&)>;
using RuleTestRunner = std::function<void(const RuleTestCall&)>;

// The row binding of this editor: the plan editor's delegate, plus multi-line fields and
// radio buttons. A memo shows its text with plain line breaks and stores CR LF.
class CjFieldDelegate : public RowFieldDelegate
{
    Q_OBJECT
public:
    using RowFieldDelegate::RowFieldDelegate;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Text conversions between the stored CR LF form and the editors' plain line breaks.
QString ToCrLf(const QString& text);
QString FromCrLf(const QString& text);

// A multi-line field of the rule (Memo of widgets.h).
QPlainTextEdit* MemoEdit(QWidget* parent, const QString& objectName, int lines = 3);
// Trims a line-list field line by line and drops its empty lines when it loses focus.
void TrimLinesOnLeave(QPlainTextEdit* edit);

// A tag menu beside a rule field: each entry inserts its tag at the cursor of the field.
struct TagEntry
{
    QString caption;
    QString tag;         // empty: the entry does nothing ("不包含")
    bool unique = false; // refused when the field already holds the tag
};
QToolButton* TagMenuButton(QWidget* parent, const QString& objectName, const QString& caption,
                           QPlainTextEdit* target, const QList<TagEntry>& entries);
// Inserts a tag at the cursor; a unique one is refused with a message when present.
void InsertTag(QPlainTextEdit* target, const TagEntry& entry);

// Named blocks of a column: the text with every block of that name removed (names
// compared ignoring case), and with the block set to body (appended on a new line; an
// empty body only removes it).
QString RemoveNamedBlock(const QString& text, const QString& name);
QString SetNamedBlock(const QString& text, const QString& name, const QString& body);

// The lines of a list column, trimmed, blank ones dropped.
QStringList ListLines(const QString& text);
// A data item or page name: empty when acceptable, else the message.
QString CheckItemName(const QString& name);
// Asks for the name of a new data item or page and appends it to the row's list column;
// a name that is empty, malformed or already in the list (letter case ignored) is refused
// with its message. False when cancelled or refused.
bool AddNewListName(QWidget* parent, CjRow& row, const char* column, const QString& prompt);

} // namespace mossgrove
