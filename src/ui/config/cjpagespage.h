#pragma once

#include "config/cjfields.h"

#include <QWidget>

class QLineEdit;
class QListWidget;

namespace mossgrove {

// The collection page levels: their names (pagesname, first level first) and, for the
// selected level, the items read on it (pagesitem), the rule that finds the next
// level's link (pagesrule) and its URL template (pagesurl), each the level's named
// block. Every edit goes into the row at once.
class CjPagesPage : public QWidget
{
    Q_OBJECT
public:
    CjPagesPage(CjRow* row, RuleTestRunner runner, QWidget* parent = nullptr);

    void reload();

private:
    void showPage();
    void showItems();
    void storeRules();
    void addPage();
    void deletePage();
    void moveItem(bool toPage);
    QString currentPage() const;

    CjRow* m_row;
    QListWidget* m_pages;
    QListWidget* m_onPage;
    QListWidget* m_free;
    QPlainTextEdit* m_rule;
    QPlainTextEdit* m_url;
    QPlainTextEdit* m_source;
    QLineEdit* m_testUrl;
    QWidget* m_details;
    bool m_showing = false;
};

} // namespace mossgrove
