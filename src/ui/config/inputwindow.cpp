/*
 * Builds the modal input window, whose widgets depend on a mode number, and turns them into one
 * answer string. The constructor places the prompt label, lets one build function add that mode's
 * widgets to the vertical layout, then puts the OK and Cancel row last. Fields a mode does not
 * build stay null, and answer() reads only the widgets of the current mode. For the counter modes,
 * accept(), the key filter and mendNumber() together keep the start and end fields holding 64-bit
 * integers before the window can close.
 */
#include "config/inputwindow.h"

#include "config/prompts.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// One button of the time-format grid: its object name, caption, the token a click inserts and its
// tooltip text.
struct TimeToken
{
    const char* objectName;
    const char* caption;
    const char* token;
    const char* hint;
};

// Three rows: Chinese numerals, digits, and the rest.
const TimeToken kTimeTokens[3][6] = {
    {
        {"Btn_cnYear", "年", "Y",
         "中文年份代码格式\rY、YYYY：4位中文数字，如 “一九九八”、“二零一三”\rYY：2位中文数字，如 "
         "“九七”、“一二”"},
        {"Btn_cnMonth", "月", "M", "中文月份代码格式\rM：中文数字，如 “一”、“十一”"},
        {"Btn_cnDay", "日", "D", "中文日期代码格式\rD：中文数字，如 “一”、“十一”、“三十一”"},
        {"Btn_cnHour", "时", "H", "中文小时代码格式\rH：24小时制中文数字，如 “零”、“十一”、“二十三”"},
        {"Btn_cnMinute", "分", "I", "中文分钟代码格式\rI：中文数字，如 “零”、“十一”、“五十九”"},
        {"Btn_cnSecond", "秒", "S", "中文秒钟代码格式\rS：中文数字，如 “零”、“十一”、“五十九”"},
    },
    {
        {"Btn_year", "年", "y",
         "数字年份代码格式\ry、yyyy：4位数字，如 “1998”、“2013”\ryy：2位数字，如 “98”、“12”"},
        {"Btn_month", "月", "m", "数字月份代码格式\rm：数字不补0，如 “1”、“12”\rmm：数字补0，如 “01”、“09”"},
        {"Btn_day", "日", "d",
         "数字日期代码格式\rd：数字不补0，如 “1”、“13”、“31”\rdd：数字补0，如 “01”、“09”、“31”"},
        {"Btn_hour", "时", "h",
         "数字小时代码格式\rh：24小时制数字不补0，如 “0”、“5”、“23”\rhh：24小时制数字补0，如 "
         "“00”、“05”、“23”"},
        {"Btn_minute", "分", "i",
         "数字分钟代码格式\ri：数字不补0，如 “0”、“9”、“59”\rii：数字补0，如 “01”、“09”、“59”"},
        {"Btn_second", "秒", "s",
         "数字秒钟代码格式\rs：数字不补0，如 “1”、“12”、“59”\rss：数字补0，如 “01”、“09”、“59”"},
    },
    {
        {"Btn_timestamp", "时间戳", "u", "unix时间戳代码格式\ru：本地系统时间的时间戳"},
        {"Btn_cnWeek", "星期", "W", "中文星期代码格式\rW：中文星期几，如 “星期一”、“星期日”"},
        {"Btn_week", "星期", "w", "英文星期代码格式\rw：英文星期几，如 “Monday”、“Friday”、“Sunday”"},
        {"Btn_standard", "标准时间", "y-mm-dd hh:ii:ss", "标准时间格式代码：y-mm-dd hh:ii:ss"},
        {"Btn_cnDate", "标准中文日期", "Y年M月D日", "标准中文日期格式代码：Y年M月D日"},
        {nullptr, nullptr, nullptr, nullptr},
    },
};

// Captions of the grid's three rows, in the same order as the rows of kTimeTokens; each is shown
// with a full-width colon after it.
const char* const kRowCaptions[3] = {"中文", "数字", "其它"};

// Hints are written with \r as the line break.
QString hint(const char* text)
{
    return QString::fromUtf8(text).replace(u'\r', u'\n');
}

bool isInt64(const QString& text)
{
    // Parsed as a base-10 signed 64-bit number: an empty text, a fraction such as "2.5" or a value
    // past the qint64 range leaves ok false.
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

} // namespace

TInputDlg::TInputDlg(int mode, const QString& prompt, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("TInputDlg"));
    setWindowTitle(QStringLiteral("输入窗"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("Lbl_prompt"));
    layout->addWidget(label);

    // Modes outside 1 to 6 get no input widget, only the prompt and the two buttons, and answer()
    // then returns an empty text.
    switch (mode) {
    case 1:
        buildLine();
        break;
    case 2:
        buildText();
        break;
    case 3:
    case 4:
        buildCounter(mode == 4);
        break;
    case 5:
        buildTimeFormat();
        break;
    case 6:
        buildRepeatCount();
        break;
    default:
        break;
    }

    // The button row is added after the mode's widgets so it stays at the bottom; OK is the
    // default button, so Enter in a line field accepts, which runs the check in accept().
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Btn_ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Btn_cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TInputDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &TInputDlg::reject);
}

// The build functions add to layout(), the vertical layout the constructor set on the dialog, so
// they can only run after it was created.
void TInputDlg::buildLine()
{
    m_line = new QLineEdit(this);
    m_line->setObjectName(QStringLiteral("Edit_line"));
    // At most 50 characters can be typed, and longer pasted text is cut to 50.
    m_line->setMaxLength(50);
    m_line->setMinimumWidth(320);
    layout()->addWidget(m_line);
}

void TInputDlg::buildText()
{
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("Memo_text"));
    m_text->setMinimumSize(360, 160);
    layout()->addWidget(m_text);
}

void TInputDlg::buildCounter(bool subLoop)
{
    auto* form = new QFormLayout;
    // Start defaults to 5 and end to 1, a count down; both are plain line edits, so their keys are
    // filtered by eventFilter and their text is checked by mendNumber when editing finishes.
    m_start = new QLineEdit(QStringLiteral("5"), this);
    m_start->setObjectName(QStringLiteral("Edit_start"));
    m_end = new QLineEdit(QStringLiteral("1"), this);
    m_end->setObjectName(QStringLiteral("Edit_end"));
    for (QLineEdit* field : {m_start, m_end}) {
        field->installEventFilter(this);
        // field is captured by value, so each lambda mends its own line edit.
        connect(field, &QLineEdit::editingFinished, this, [this, field] { mendNumber(field); });
    }
    m_step = new QDoubleSpinBox(this);
    m_step->setObjectName(QStringLiteral("Spin_step"));
    // A double holds every integer up to 2^53 exactly, far beyond this range.
    m_step->setDecimals(0);
    // The step is at least 1; answer() truncates it to qint64, so a step of 12 is written as "12"
    // with no decimal part.
    m_step->setRange(1, 999999999999999.0);
    m_step->setValue(1);
    // The C locale fixes how the number is shown and parsed whatever the system locale is.
    m_step->setLocale(QLocale::c());
    m_loop = new QCheckBox(QStringLiteral("循环"), this);
    m_loop->setObjectName(QStringLiteral("Chk_loop"));
    m_loop->setToolTip(QStringLiteral("是否循环自动列表"));
    // A sub-loop always loops: the box is shown ticked and cannot be changed.
    if (subLoop) {
        m_loop->setChecked(true);
        m_loop->setEnabled(false);
    }
    m_start->setMinimumWidth(220);
    form->addRow(QStringLiteral("起始编号"), m_start);
    form->addRow(QStringLiteral("结束编号"), m_end);
    form->addRow(QStringLiteral("步长"), m_step);
    form->addRow(QString(), m_loop);
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
}

void TInputDlg::buildTimeFormat()
{
    m_format = new QLineEdit(this);
    m_format->setObjectName(QStringLiteral("Edit_format"));
    m_format->setMinimumWidth(360);
    layout()->addWidget(m_format);
    auto* grid = new QGridLayout;
    // Row captions go in column 0 and the tokens in columns 1 to 6; the third row has five
    // entries, and its last slot is the null sentinel skipped below.
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(QString::fromUtf8(kRowCaptions[row]) + u'：', this), row, 0);
        for (int col = 0; col < 6; ++col) {
            const TimeToken& t = kTimeTokens[row][col];
            if (!t.objectName)
                continue;
            auto* button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(t.objectName));
            button->setText(QString::fromUtf8(t.caption));
            button->setToolTip(hint(t.hint));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const QString token = QString::fromUtf8(t.token);
            // The token is copied into the lambda; insert() replaces any selection in the format
            // field or puts the token at the caret, and the focus goes back to the field so typing
            // can go on.
            connect(button, &QToolButton::clicked, this, [this, token] {
                m_format->insert(token);
                m_format->setFocus();
            });
            grid->addWidget(button, row, col + 1);
        }
    }
    static_cast<QVBoxLayout*>(layout())->addLayout(grid);
}

void TInputDlg::buildRepeatCount()
{
    auto* form = new QFormLayout;
    m_min = new QSpinBox(this);
    m_min->setObjectName(QStringLiteral("Spin_min"));
    // The minimum may be 0 while the maximum starts at 1; the boxes are not linked, so the minimum
    // may end above the maximum and answer() orders the two.
    m_min->setRange(0, 100);
    m_min->setValue(1);
    m_max = new QSpinBox(this);
    m_max->setObjectName(QStringLiteral("Spin_max"));
    m_max->setRange(1, 100);
    m_max->setValue(1);
    form->addRow(QStringLiteral("最小次数"), m_min);
    form->addRow(QStringLiteral("最多次数"), m_max);
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
}

QString TInputDlg::answer() const
{
    switch (m_mode) {
    case 1:
        return m_line->text();
    case 2:
        // Multi-line text is handed back with CR LF breaks: "a\nb" becomes "a\r\nb".
        return m_text->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    case 3:
    case 4: {
        // Example: start "5", end "1", step 1, mode 3 with the box unticked gives
        // "noloop,5,1,1,5"; start and end are trimmed but otherwise passed as typed.
        const QString start = m_start->text().trimmed();
        const QString step = QString::number(static_cast<qint64>(m_step->value()));
        // A sub-loop always loops.
        return (m_mode == 4 || m_loop->isChecked() ? QStringLiteral("loop,") : QStringLiteral("noloop,")) +
               start + u',' + m_end->text().trimmed() + u',' + step + u',' + start;
    }
    case 5:
        return m_format->text();
    case 6: {
        const int a = m_min->value();
        const int b = m_max->value();
        // Example: 7 and 3 give "3-7"; 4 and 4 give "4".
        if (a == b)
            return QString::number(a);
        return QString::number(std::min(a, b)) + u'-' + QString::number(std::max(a, b));
    }
    default:
        return {};
    }
}

QString TInputDlg::Ask(QWidget* parent, int mode, const QString& prompt)
{
    // The window lives on the stack and is destroyed on return, so an accepted empty answer and a
    // cancel both come back as an empty text.
    TInputDlg window(mode, prompt, parent);
    if (window.exec() != QDialog::Accepted)
        return {};
    return window.answer();
}

void TInputDlg::accept()
{
    // OK may be pressed without the counter field ever losing the focus.
    if (m_start && !(mendNumber(m_start) && mendNumber(m_end)))
        return;
    QDialog::accept();
}

bool TInputDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two counter fields are watched; returning true drops the key before the field sees
    // it, and every other object and event goes on to QDialog.
    if (event->type() == QEvent::KeyPress && (watched == m_start || watched == m_end)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Only typed characters are filtered: digits and '.' pass, and so do Backspace,
        // Enter and Escape; moving the caret stays possible.
        if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit() && text.at(0) != u'.')
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TInputDlg::mendNumber(QLineEdit* field)
{
    // While the message box is up, or when the field holds a valid integer, it counts as fine.
    if (m_mending || isInt64(field->text().trimmed()))
        return true;
    // The message box takes the focus, which would finish the edit a second time.
    m_mending = true;
    // undo() reverts the last edit, e.g. "12" with a pasted "ab" goes back to "12"; if the text is
    // still not an integer it becomes "1".
    field->undo();
    if (!isInt64(field->text().trimmed()))
        field->setText(QStringLiteral("1"));
    // The field takes the focus back after the message, and false keeps accept() from closing the
    // window.
    Inform(this, QStringLiteral("此处必须为数字"));
    field->setFocus();
    m_mending = false;
    return false;
}

} // namespace mossgrove
