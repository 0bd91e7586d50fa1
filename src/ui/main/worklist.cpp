/*
 * Sets up the article grid over WorkListModel with single-row selection, fixed column widths and a
 * title column that stretches. A delegate paints the link column as a push button, and a click on
 * it opens the row's link only if IsOpenableLink accepts it. A double-click on any other column
 * emits processRequested with the row's article id as text. The Delete key asks for confirmation
 * and then deletes through the model. setBusy only switches the viewport's cursor.
 */
#include "main/worklist.h"

#include "base/product.h"
#include "main/worklistmodel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

namespace mossgrove {

namespace {

// Draws the link column as a small push button and reports a click on it.
class LinkButtonDelegate : public QStyledItemDelegate
{
public:
    LinkButtonDelegate(std::function<void(int)> clicked, QObject* parent)
        : QStyledItemDelegate(parent), m_clicked(std::move(clicked))
    {
    }

    // The button fills the cell less a 2-pixel margin. It is drawn sunken only while m_pressed
    // names this cell, which editorEvent sets on press and clears on release.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(2, 2, -2, -2);
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Raised;
        if (option.state & QStyle::State_Enabled)
            button.state |= QStyle::State_Enabled;
        if (m_pressed == index)
            button.state |= QStyle::State_Sunken;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

    // A release fires m_clicked only when it lands inside the cell that was pressed, so dragging
    // off the button before letting go cancels the click. Press and release are consumed in every
    // case.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = index;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const bool inside = option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
            const bool click = inside && m_pressed == index;
            m_pressed = QPersistentModelIndex();
            if (click)
                m_clicked(index.row());
            return true;
        }
        return event->type() == QEvent::MouseButtonDblClick; // no article processing from the button
    }

private:
    std::function<void(int)> m_clicked;
    // A persistent index becomes invalid when the model resets, so a press recorded before a
    // reopen cannot match a row afterwards.
    QPersistentModelIndex m_pressed;
};

} // namespace

bool IsOpenableLink(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ftp"));
}

WorkList::WorkList(WorkListModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("D_list"));
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    // A double-click processes the article; editing starts with F2 or by typing.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // Row height is the font's line height plus 8 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // The delegate is parented to the view, so its callback's captured this never outlives the
    // view.
    setItemDelegateForColumn(WorkListModel::Link,
                             new LinkButtonDelegate([this](int row) { openLink(row); }, this));

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(WorkListModel::Title, QHeaderView::Stretch);
    setColumnWidth(WorkListModel::Number, 50);
    for (int column :
         {WorkListModel::Posted, WorkListModel::Sensitive, WorkListModel::Error, WorkListModel::Processed})
        setColumnWidth(column, 48);
    setColumnWidth(WorkListModel::Link, 40);

    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The link column has its own click, and an empty list has no article to process.
        if (!index.isValid() || index.column() == WorkListModel::Link || m_model->rowCount() == 0)
            return;
        // No id when the row left the store since the list was counted.
        if (const int id = m_model->articleId(index.row()); id > 0)
            emit processRequested(QString::number(id));
    });
}

void WorkList::setBusy(bool busy)
{
    if (busy)
        viewport()->setCursor(Qt::BusyCursor);
    else
        viewport()->unsetCursor();
}

void WorkList::openLink(int row)
{
    const QString link = m_model->link(row);
    if (IsOpenableLink(link))
        QDesktopServices::openUrl(QUrl(link));
}

void WorkList::confirmDelete(int row)
{
    // A title longer than the box is cut: a whole line of it would make the box wider than
    // the screen.
    const QString title = fontMetrics().elidedText(
        m_model->data(m_model->index(row, WorkListModel::Title)).toString(), Qt::ElideRight, 480);
    // The article is deleted only when Yes is chosen; the model re-reads the list after a
    // successful delete.
    if (QMessageBox::question(this, ProductCaption(), QStringLiteral("确定删除这篇文章吗？\n") + title) ==
        QMessageBox::Yes)
        m_model->deleteArticle(row);
}

void WorkList::keyPressEvent(QKeyEvent* event)
{
    // Delete is only taken over outside editing, so inside an editor it still deletes text.
    // Without a current cell it goes to the base class.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState &&
        currentIndex().isValid()) {
        confirmDelete(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace mossgrove
