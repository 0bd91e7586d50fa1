#pragma once

#include "config/cjfields.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mossgrove {

// The data item page: the item names (userparaname) and, for the selected item, its rule
// (userpararule) and its eleven options (userparaflag), each stored as the item's named
// block. Every edit goes into the row at once.
class CjItemsPage : public QWidget
{
    Q_OBJECT
public:
    CjItemsPage(CjRow* row, RuleTestRunner runner, QWidget* parent = nullptr);

    // Shows the row's items again, keeping the selected one when it still exists.
    void reload();
    // The options as stored: match many, files, file URL, tidy group, synonyms,
    // extension, paginated, trim, not empty, decode, no referer.
    static QString FlagText(const std::array<bool, 9>& switches, const QString& group, const QString& ext);

private:
    void showItem();
    void storeRule();
    void storeFlags();
    void addItem();
    void deleteItem();
    QString currentItem() const;

    CjRow* m_row;
    QListWidget* m_list;
    QPushButton* m_delete;
    QPlainTextEdit* m_rule;
    // 匹配多条, 包含文件, 作为文件网址, 伪原创, 有分页, 去首尾空白, 不允许空, 字符解码, 文件无referer
    std::array<QCheckBox*, 9> m_switches{};
    QComboBox* m_group;
    QLineEdit* m_ext;
    QPlainTextEdit* m_source;
    QWidget* m_details;
    bool m_showing = false;
};

} // namespace mossgrove
