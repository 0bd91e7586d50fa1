/*
 * Shows a publishing rule's parameters as a two-column table of name and value, lets the user add,
 * delete, move, import and edit rows, and turns them back into the paralist and paralistvalue
 * texts. load fills the rows from the named blocks of a stored paralistvalue. Every user change
 * ends in edited(), which enables the save button and emits changed. m_quiet keeps onItemChanged
 * from reacting to changes the grid makes itself. The value column's editor keeps the full value
 * apart from the one line it shows, and check commits any open editor before validating each row
 * against the rule's reserved field names.
 */
#include "config/frm_pz_post_grid.h"

#include "config/frm_pz_post_fields.h"
#include "config/posteditor.h"
#include "config/prompts.h"
#include "config/widgets.h"
#include "rules/blocks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The value cell's editor: the value on one line, and "..." for the publishing parameter
// editor. A value of several lines is only edited there, as one line cannot hold it.
class ValueCellEditor : public QWidget
{
public:
    explicit ValueCellEditor(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        line = new QLineEdit(this);
        line->setObjectName(QStringLiteral("E_value"));
        line->setFrame(false);
        more = new QToolButton(this);
        more->setObjectName(QStringLiteral("Btn_editvalue"));
        more->setText(QStringLiteral("..."));
        more->setToolTip(QStringLiteral("编辑参数取值"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(line, 1);
        layout->addWidget(more);
        // Focus given to the cell editor goes to the line, so typing starts there at once.
        setFocusProxy(line);
    }

    void setValue(const QString& value)
    {
        // full keeps the exact value, so an untouched multi-line value is written back byte for
        // byte, not as its shown form.
        full = value;
        // A lone CR or LF also counts as multi-line, although only CR LF pairs are replaced in the
        // shown text.
        const bool multiLine = value.contains(u'\n') || value.contains(u'\r');
        QString shown = value;
        // For example, "a\r\nb" is shown as "a ↵ b".
        shown.replace(kCrLf, QStringLiteral(" ↵ "));
        line->setText(shown);
        // A read-only line leaves the "..." button as the only way to change a multi-line value.
        line->setReadOnly(multiLine);
    }

    QString full;
    QLineEdit* line;
    QToolButton* more;
};

class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A value of several lines shows all of them on its one row.
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Uses the same " ↵ " marker as the cell editor, so closed and open cells look alike.
        return QStyledItemDelegate::displayText(value.toString().replace(kCrLf, QStringLiteral(" ↵ ")),
                                                locale);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new ValueCellEditor(parent);
        // createEditor is const, but the delegate must act as connection context and emit
        // commitData.
        auto* self = const_cast<ValueDelegate*>(this);
        // Typed text reaches the grid at once, so a save clicked while the cell is still
        // open sees it.
        connect(editor->line, &QLineEdit::textEdited, self, [self, editor](const QString& text) {
            // Only a writable line, that is a single-line value, can emit textEdited, so full
            // becomes exactly what was typed.
            editor->full = text;
            emit self->commitData(editor);
        });
        connect(editor->more, &QToolButton::clicked, self, [self, editor] {
            // The publishing parameter editor runs its own event loop, during which the cell
            // editor can be destroyed. The guard stops the write in that case, and also when the
            // editor gives nothing back.
            QPointer<ValueCellEditor> alive(editor);
            const std::optional<QString> edited = Tfrm_posteditor::Edit(editor->window(), editor->full);
            if (!alive || !edited)
                return;
            alive->setValue(*edited);
            emit self->commitData(alive);
            // Committing before closing makes the cell show the new value once the editor goes.
            emit self->closeEditor(alive);
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<ValueCellEditor*>(editor)->setValue(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString value = static_cast<ValueCellEditor*>(editor)->full;
        // Writing only on a difference keeps an opened and closed cell from firing itemChanged and
        // marking the grid unsaved.
        if (index.data(Qt::EditRole).toString() != value)
            model->setData(index, value);
    }
};

} // namespace

PostParamColumns StoredParamColumns(const QList<ParamValue>& rows)
{
    PostParamColumns stored;
    for (const ParamValue& row : rows) {
        // For rows (a,1) and (b,2): paralist is "a\r\nb\r\n" and paralistvalue is
        // "<@a@>1<@/a@>\r\n<@b@>2<@/b@>\r\n". No rows give two empty texts.
        stored.paralist += row.name + kCrLf;
        stored.paralistvalue += QStringLiteral("<@") + row.name + QStringLiteral("@>") + row.value +
                                QStringLiteral("<@/") + row.name + QStringLiteral("@>") + kCrLf;
    }
    return stored;
}

PostParamGrid::PostParamGrid(QWidget* parent) : QWidget(parent)
{
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("G_para"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("发布项参数名"), QStringLiteral("取值")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setItemDelegateForColumn(1, new ValueDelegate(m_table));
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 130);
    // Row height is the font height plus 8 pixels of padding.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->setWordWrap(false);

    m_add = PushButton(this, QStringLiteral("Btn_addpara"), QStringLiteral("增加发布项"));
    m_delete = PushButton(this, QStringLiteral("Btn_delpara"), QStringLiteral("删除发布项"));
    m_up = PushButton(this, QStringLiteral("Btn_up"), QStringLiteral("上移"));
    m_down = PushButton(this, QStringLiteral("Btn_down"), QStringLiteral("下移"));
    m_save = PushButton(this, QStringLiteral("Btn_savepara"), QStringLiteral("保存"));
    QPushButton* import = PushButton(this, QStringLiteral("Btn_importpara"), QStringLiteral("导入"));
    QPushButton* exportRows = PushButton(this, QStringLiteral("Btn_exportpara"), QStringLiteral("导出"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_add, m_delete, m_up, m_down, m_save})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(import);
    buttons->addWidget(exportRows);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, [this] {
        // addRow is quiet, so edited() is called here to mark the new empty row unsaved.
        addRow({}, {});
        m_table->scrollToBottom();
        edited();
    });
    connect(m_delete, &QPushButton::clicked, this, &PostParamGrid::deleteCurrent);
    connect(m_up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    connect(m_save, &QPushButton::clicked, this, &PostParamGrid::saveRequested);
    connect(import, &QPushButton::clicked, this, &PostParamGrid::importRequested);
    connect(exportRows, &QPushButton::clicked, this, &PostParamGrid::exportRequested);
    connect(m_table, &QTableWidget::itemChanged, this, &PostParamGrid::onItemChanged);
    // Delete becomes usable once a cell is current. load turns it off again.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0)
            m_delete->setEnabled(true);
    });
    // Starts empty with delete and save disabled.
    load({});
}

void PostParamGrid::addRow(const QString& name, const QString& value)
{
    // A counter rather than a flag, so load's nested addRow calls stay quiet until load itself
    // finishes.
    ++m_quiet;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(name));
    m_table->setItem(row, 1, new QTableWidgetItem(value));
    --m_quiet;
}

void PostParamGrid::load(const QString& paralistvalue)
{
    ++m_quiet;
    m_table->setCurrentItem(nullptr);
    m_table->setRowCount(0);
    // Each block's name becomes column 0 and its body column 1.
    for (const NamedBlock& block : SplitBlocks(paralistvalue))
        addRow(block.name, block.body);
    --m_quiet;
    // A freshly loaded grid has nothing unsaved and no current row.
    m_delete->setEnabled(false);
    m_save->setEnabled(false);
}

QList<ParamValue> PostParamGrid::rows() const
{
    QList<ParamValue> rows;
    for (int row = 0; row < m_table->rowCount(); ++row)
        rows.append({m_table->item(row, 0)->text(), m_table->item(row, 1)->text()});
    return rows;
}

void PostParamGrid::appendRows(const QList<ParamValue>& rows)
{
    for (const ParamValue& row : rows)
        addRow(row.name, row.value);
    if (!rows.isEmpty()) {
        m_table->scrollToBottom();
        edited();
    }
}

bool PostParamGrid::unsaved() const
{
    // The save button's enabled state is the only record of unsaved edits.
    return m_save->isEnabled();
}

void PostParamGrid::markSaved()
{
    m_save->setEnabled(false);
}

void PostParamGrid::edited()
{
    m_save->setEnabled(true);
    emit changed();
}

void PostParamGrid::deleteCurrent()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    m_table->removeRow(row);
    edited();
}

void PostParamGrid::moveCurrent(int by)
{
    const int row = m_table->currentRow();
    // A missing current column (-1) becomes column 0.
    const int column = qMax(0, m_table->currentColumn());
    const int target = row + by;
    // Moving the first row up (target -1) or the last row down (target equal to rowCount) does
    // nothing.
    if (row < 0 || target < 0 || target >= m_table->rowCount())
        return;
    ++m_quiet;
    for (int c = 0; c < 2; ++c) {
        // Both items are taken out before either is set, so neither row loses an item during the
        // swap.
        QTableWidgetItem* a = m_table->takeItem(row, c);
        QTableWidgetItem* b = m_table->takeItem(target, c);
        m_table->setItem(row, c, b);
        m_table->setItem(target, c, a);
    }
    --m_quiet;
    // The selection follows the moved row, so repeated clicks keep moving it.
    m_table->setCurrentCell(target, column);
    edited();
}

void PostParamGrid::onItemChanged(QTableWidgetItem* item)
{
    if (m_quiet > 0)
        return;
    if (item->column() == 0 && HoldsAnyOf(item->text(), QStringLiteral("%<>=/\\',"))) {
        // The names travel in the form body and inside the named blocks of the rule.
        ++m_quiet;
        item->setText({});
        --m_quiet;
        refuse(item->row(), 0, QStringLiteral("参数名不能含有“% < > = / \\ ' ,”等符号"));
    }
    // Reached for refused names too, so clearing a name still counts as an unsaved edit.
    edited();
}

void PostParamGrid::refuse(int row, int column, const QString& message)
{
    Inform(this, message);
    m_table->setFocus();
    m_table->setCurrentCell(row, column);
    // Reopened once the refused edit has closed its editor.
    QPointer<QTableWidget> table(m_table);
    // Queued so editItem runs after the current edit has closed its editor. The guard skips it if
    // the table or the cell is gone by then.
    QMetaObject::invokeMethod(
        this,
        [table, row, column] {
            if (table && table->item(row, column))
                table->editItem(table->item(row, column));
        },
        Qt::QueuedConnection);
}

void PostParamGrid::commitOpenEditor()
{
    // An editor still open in the grid hands its text over when the current cell moves.
    QWidget* focus = QApplication::focusWidget();
    // Acts only when focus sits inside the viewport, which is where an open cell editor lives.
    if (!focus || !m_table->viewport()->isAncestorOf(focus))
        return;
    const QModelIndex current = m_table->currentIndex();
    // Moving the current index away and back makes the view commit and close the editor of the old
    // index, which is the open cell.
    m_table->setCurrentIndex({});
    m_table->setCurrentIndex(current);
}

std::optional<PostParamColumns> PostParamGrid::check(const PostParamNames& names)
{
    commitOpenEditor();
    const auto same = [](const QString& name, const QString& field) {
        // A field that is blank after trimming never matches. A field " user " matches the name
        // "user".
        return !field.trimmed().isEmpty() && name == field.trimmed();
    };
    QList<ParamValue> passed;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // Messages count rows from 1, so row 0 is reported as "第1项".
        const QString n = QString::number(row + 1);
        // The trimmed name is checked and stored. The value is kept untrimmed and only tested for
        // blankness.
        const QString name = m_table->item(row, 0)->text().trimmed();
        const QString value = m_table->item(row, 1)->text();
        QString problem;
        int column = 0;
        if (name.isEmpty())
            problem = QStringLiteral("发布项参数名不能为空，请修改第") + n + QStringLiteral("项");
        else if (same(name, names.user))
            problem = QStringLiteral("用户参数不能在此设置，请修改第") + n + QStringLiteral("项");
        else if (same(name, names.password))
            problem = QStringLiteral("密码参数不能在此设置，请修改第") + n + QStringLiteral("项");
        else if (same(name, names.files))
            problem = QStringLiteral("文件列表参数不能在此设置，请修改第") + n + QStringLiteral("项");
        else if (value.trimmed().isEmpty()) {
            // An empty value is refused only for the title, content and source URL names. The
            // failing cell is then the value (column 1), not the name.
            const QString item = same(name, names.title)       ? QStringLiteral("标题")
                                 : same(name, names.content)   ? QStringLiteral("正文")
                                 : same(name, names.sourceUrl) ? QStringLiteral("文章网址")
                                                               : QString();
            if (!item.isEmpty()) {
                problem = QStringLiteral("参数") + item + QStringLiteral("的取值不能为空，请修改第") + n +
                          QStringLiteral("项");
                column = 1;
            }
        }
        if (!problem.isEmpty()) {
            refuse(row, column, problem);
            // The first failing row stops the check. Later rows are not examined and nothing is
            // returned.
            return std::nullopt;
        }
        passed.append({name, value});
    }
    return StoredParamColumns(passed);
}

} // namespace mossgrove
