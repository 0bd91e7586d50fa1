/*
 * Editing helpers for the collection rule editor. CjRow reads and writes one column of the
 * selected model row, and CjFieldDelegate binds memos, radio buttons and free-text combos to that
 * row. The free functions handle named blocks, line lists, tag menus and new list names. Stored
 * text uses CR LF while editors show plain LF, and ToCrLf and FromCrLf convert between them. Named
 * blocks are written as <@name@>body<@/name@>, one per line, and SetNamedBlock always removes the
 * old block before appending the new one.
 */
#include "config/cjfields.h"

#include "config/prompts.h"
#include "config/widgets.h"
#include "storage/database.h"

#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlTableModel>
#include <QToolButton>

namespace mossgrove {

namespace {

// The line separator of every stored multi-line column.
const QString kCrLf = QStringLiteral("\r\n");

// Leaves a line list trimmed and without empty lines once the user is done with it.
class LineTrimmer : public QObject
{
public:
    using QObject::QObject;

protected:
    // Acts only on focus-out, and returning false lets the editor handle every event as usual. The
    // static cast relies on the filter being installed on a QPlainTextEdit, as TrimLinesOnLeave
    // does.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            auto* edit = static_cast<QPlainTextEdit*>(watched);
            // ListLines trims each line and drops blank ones; the result is joined with LF because
            // the editor shows plain breaks. For example, " a \n\n b" becomes "a\nb".
            const QString tidy = ListLines(edit->toPlainText()).join(u'\n');
            // Writing only when something changed keeps a tidy field from emitting textChanged and
            // losing its cursor on every focus-out.
            if (tidy != edit->toPlainText())
                edit->setPlainText(tidy);
        }
        return false;
    }
};

} // namespace

QString CjRow::text(const char* column) const
{
    if (!valid())
        return {};
    // An unknown column gives fieldIndex -1, hence an invalid index and a null value, which comes
    // back as empty text.
    const QVariant v =
        m_model->data(m_model->index(m_row, m_model->fieldIndex(QLatin1String(column))), Qt::EditRole);
    return v.isNull() ? QString() : v.toString();
}

void CjRow::setText(const char* column, const QString& value)
{
    // Skipping equal values means re-storing unchanged text records no edit in the model.
    if (!valid() || text(column) == value)
        return;
    m_model->setData(m_model->index(m_row, m_model->fieldIndex(QLatin1String(column))), value);
}

QString ToCrLf(const QString& text)
{
    // Normalises first so existing CR LF does not double: "a\r\nb" becomes "a\nb" and then
    // "a\r\nb", not "a\r\r\nb".
    QString plain = FromCrLf(text);
    return plain.replace(u'\n', kCrLf);
}

QString FromCrLf(const QString& text)
{
    QString plain = text;
    // CR LF pairs go first, then lone CRs, so "a\r\nb\rc" becomes "a\nb\nc" rather than
    // "a\n\nb\nc".
    plain.replace(kCrLf, QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    return plain;
}

void CjFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        const QString text = FromCrLf(stored.isNull() ? QString() : stored.toString());
        // Comparing first leaves the cursor and undo history alone when the memo already shows the
        // text.
        if (memo->toPlainText() != text)
            memo->setPlainText(text);
    } else if (auto* radio = qobject_cast<QRadioButton*>(editor)) {
        radio->setChecked(ReadBool(stored));
    } else if (qobject_cast<QComboBox*>(editor) && !qobject_cast<ValueCombo*>(editor)) {
        static_cast<QComboBox*>(editor)->setCurrentText(stored.isNull() ? QString() : stored.toString());
    } else {
        RowFieldDelegate::setEditorData(editor, index);
    }
}

void CjFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const QVariant stored = index.data(Qt::EditRole);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        const QString before = stored.isNull() ? QString() : stored.toString();
        // The comparison is made in the LF form, so stored text that differs only in its line
        // breaks is not rewritten.
        if (FromCrLf(before) != memo->toPlainText())
            model->setData(index, ToCrLf(memo->toPlainText()));
    } else if (auto* radio = qobject_cast<QRadioButton*>(editor)) {
        if (ReadBool(stored) != radio->isChecked())
            model->setData(index, radio->isChecked() ? 1 : 0);
    } else if (qobject_cast<QComboBox*>(editor) && !qobject_cast<ValueCombo*>(editor)) {
        const QString text = static_cast<QComboBox*>(editor)->currentText();
        // A NULL value compares as empty, so an empty combo leaves NULL in place.
        if (text != (stored.isNull() ? QString() : stored.toString()))
            model->setData(index, text);
    } else if (const auto* spin = qobject_cast<QSpinBox*>(editor);
               spin &&
               spin->value() == qBound(spin->minimum(), ReadInt(stored, spin->property("nullValue").toInt()),
                                       spin->maximum())) {
        // A stored number outside the field's range shows clamped; untouched, it stays as stored.
    } else if (const auto* combo = qobject_cast<ValueCombo*>(editor);
               combo && !combo->yesNo() && combo->currentIndex() == 0 &&
               combo->findData(ReadInt(stored, 0)) < 0) {
        // Likewise a stored value the list does not offer.
    } else {
        // A spin box whose value differs from the clamped stored number reaches this line, as does
        // a value combo that was moved, and every other editor. For example, with stored 500 and
        // maximum 100 the box shows 100 and nothing is written; set to 99, it is written.
        RowFieldDelegate::setModelData(editor, model, index);
    }
}

QPlainTextEdit* MemoEdit(QWidget* parent, const QString& objectName, int lines)
{
    return Memo(parent, objectName, lines);
}

void TrimLinesOnLeave(QPlainTextEdit* edit)
{
    // The filter is parented to the edit, so it is deleted along with it.
    edit->installEventFilter(new LineTrimmer(edit));
}

void InsertTag(QPlainTextEdit* target, const TagEntry& entry)
{
    // The empty-tag entry, captioned "不包含", inserts nothing.
    if (entry.tag.isEmpty())
        return;
    // The unique check looks for the tag anywhere in the field, ignoring letter case.
    if (entry.unique && target->toPlainText().contains(entry.tag, Qt::CaseInsensitive)) {
        Inform(target->window(), QStringLiteral("此标记已存在，不能重复插入"));
        return;
    }
    target->insertPlainText(entry.tag);
    // Focus returns to the field after the menu closes, so typing continues at the inserted tag.
    target->setFocus();
}

QToolButton* TagMenuButton(QWidget* parent, const QString& objectName, const QString& caption,
                           QPlainTextEdit* target, const QList<TagEntry>& entries)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setPopupMode(QToolButton::InstantPopup);
    // Room for the menu arrow beside the caption.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(caption) + 30);
    auto* menu = new QMenu(button);
    for (const TagEntry& entry : entries) {
        QAction* action = menu->addAction(entry.caption);
        // The entry is captured by value, so the list passed in need not outlive the button. With
        // target as the context, the connection ends when the field is destroyed.
        QObject::connect(action, &QAction::triggered, target, [target, entry] { InsertTag(target, entry); });
    }
    button->setMenu(menu);
    return button;
}

QString RemoveNamedBlock(const QString& text, const QString& name)
{
    // Escaping makes regular-expression characters in the name match literally.
    const QString n = QRegularExpression::escape(name);
    // Blocks stand one per line: the line break before a block goes with it.
    const QRegularExpression block(QStringLiteral("(\\r\\n)?<@") + n + QStringLiteral("@>[\\s\\S]*?<@/") + n +
                                       QStringLiteral("@>"),
                                   QRegularExpression::CaseInsensitiveOption);
    QString rest = text;
    rest.remove(block);
    // The trim removes a break left at the start when the first block goes. For example, removing
    // a from "<@a@>x<@/a@>\r\n<@b@>y<@/b@>" leaves "\r\n<@b@>y<@/b@>", which trims to
    // "<@b@>y<@/b@>".
    return rest.trimmed();
}

QString SetNamedBlock(const QString& text, const QString& name, const QString& body)
{
    QString rest = RemoveNamedBlock(text, name);
    if (body.isEmpty())
        return rest;
    // A break goes in only when other blocks remain, so a lone block has no leading break.
    if (!rest.isEmpty())
        rest += kCrLf;
    // The name is written as given, while removal ignores case, so setting "A" replaces a block
    // named "a".
    return rest + QStringLiteral("<@") + name + QStringLiteral("@>") + body + QStringLiteral("<@/") + name +
           QStringLiteral("@>");
}

QStringList ListLines(const QString& text)
{
    QStringList lines;
    // FromCrLf first, so CR, LF and CR LF breaks all split.
    for (const QString& line : FromCrLf(text).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

QString CheckItemName(const QString& name)
{
    // Any one of these characters rejects the name. An empty name passes this check, so callers
    // test for empty themselves.
    static const QString forbidden = QStringLiteral("<>=[]/@%'");
    for (QChar c : name) {
        if (forbidden.contains(c))
            return QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号");
    }
    return {};
}

bool AddNewListName(QWidget* parent, CjRow& row, const char* column, const QString& prompt)
{
    QStringList names = ListLines(row.text(column));
    const std::optional<QString> answer =
        UiPrompts().input(parent, QStringLiteral("输入"), prompt, false, QString());
    if (!answer)
        return false;
    const QString name = answer->trimmed();
    // Emptiness is checked first, then characters, then duplicates, so at most one message shows.
    QString problem = name.isEmpty() ? QStringLiteral("名称不能为空") : CheckItemName(name);
    if (problem.isEmpty() && names.contains(name, Qt::CaseInsensitive))
        problem = QStringLiteral("名称不能重复");
    if (!problem.isEmpty()) {
        Inform(parent, problem);
        return false;
    }
    names << name;
    // The column is rewritten from ListLines, so the stored list also loses blank lines and
    // surrounding spaces.
    row.setText(column, names.join(kCrLf));
    return true;
}

} // namespace mossgrove
