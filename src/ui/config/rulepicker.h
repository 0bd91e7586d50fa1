#pragma once

#include "storage/groups.h"

#include <QSqlDatabase>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mossgrove {

// Shows the rule a plan uses and lets the user pick another from a drop-down tree of
// the rule groups and their rules.
class RulePicker : public QWidget
{
    Q_OBJECT
public:
    explicit RulePicker(GroupKind kind, QWidget* parent = nullptr);

    GroupKind kind() const { return m_kind; }
    // Reads the groups that hold rules of the kind, with their rules.
    void load(const QSqlDatabase& db);
    // Shows a rule without reporting it as chosen; an unknown id shows nothing.
    void setRuleId(const QString& id);
    QString ruleId() const { return m_id; }
    QString ruleName() const;
    // What a click on a rule in the drop-down does: shows it and reports it.
    void choose(const QString& id);

    void showPopup();
    void hidePopup();
    QTreeWidget* popupTree() const { return m_tree; }

signals:
    void chosen(const QString& id);

private:
    QTreeWidgetItem* findRule(const QString& id) const;

    GroupKind m_kind;
    QString m_id;
    QLineEdit* m_text = nullptr;
    QToolButton* m_drop = nullptr;
    QTreeWidget* m_tree = nullptr;
};

} // namespace mossgrove
