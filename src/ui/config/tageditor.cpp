/*
 * Builds a tag editor dialog in one of three modes, for the text to be replaced (1), the
 * replacement text (2) or a list address (3). Any other mode hides the header and adds no buttons.
 * Each mode gets its own toolbar, whose buttons hand fixed tags to insertTag, ask through
 * insertLabel or replace the whole text. Mode 3 adds a read-only preview of the expanded
 * addresses, refreshed on every text change. Edit runs the dialog modally and returns the text
 * only when it is accepted. checkMarkup checks tag use in modes 1 and 3 only.
 */
#include "config/tageditor.h"

#include "base/clock.h"
#include "config/inputwindow.h"
#include "config/prompts.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/steplabels.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Caps the mode 3 preview, which shows only part of the expansion.
constexpr int kPreviewLines = 50;

const char* const kNotEqualHint = "非等标记，原文不等于指定取值之一时，将全部被替换为新值。\r\r此标记只能独立"
                                  "使用，使用此标记的规则中不能含有其他字符或"
                                  "标记。\r\r数字范围取值格式示例：<%eq!=1-99%>\r\r字符范围取值格式示例：<%"
                                  "eq!=a-z%>、<%eq!=A-Z%>\r\r关键词取值格式示例"
                                  "：<%eq!=abc,9527,中国%>\r\r混合取值格式示例：<%eq!=1-99,a-z,A-Z,中国%>";
// Shown by both insertRandomPosition and insertSubLoop when their marker is already in the text.
const char* const kAlreadyThere = "此标记已存在，不能重复插入";

// For n = 3 this gives <%itemdata3%>.
QString parameterTag(int n)
{
    return QStringLiteral("<%itemdata") + QString::number(n) + QStringLiteral("%>");
}

} // namespace

Tfrm_editor::Tfrm_editor(int mode, const QString& text, QWidget* parent)
    : TagEditorBase(mode == 3 && text.isEmpty() ? QStringLiteral("http://") : text, parent), m_mode(mode)
{
    setObjectName(QStringLiteral("Tfrm_editor"));
    switch (mode) {
    case 1:
        m_header->setText(QStringLiteral("请在下栏输入将被替换的内容，点击工具栏按钮可以插入对应功能标记"));
        buildFindButtons();
        break;
    case 2:
        m_header->setText(QStringLiteral("请在下栏输入用于替换的新内容，点击工具栏按钮可以插入对应功能标记"));
        buildReplacementButtons();
        break;
    case 3:
        m_header->setText(
            QStringLiteral("请在下栏输入列表网址，选中网址的增减变量后点“步进”按钮设置自动步进参数"));
        buildListUrlButtons();
        break;
    default:
        m_header->hide();
        break;
    }
    // Added after every mode's buttons, so the row's spare room goes after them.
    m_buttons->addStretch();
    if (mode == 3) {
        // Three text lines plus 12 pixels, leaving the rest of the height to the preview, which is
        // inserted with stretch 2.
        m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * 3 + 12);
        // Selects the starting text, so typing replaces it.
        m_text->selectAll();
        auto* caption = new QLabel(QStringLiteral("部分预览"), this);
        m_preview = new QPlainTextEdit(this);
        m_preview->setObjectName(QStringLiteral("Memo_preview"));
        m_preview->setReadOnly(true);
        m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The caption and preview go just before the layout's last item.
        const int beforeButtons = m_layout->count() - 1;
        m_layout->insertWidget(beforeButtons, caption);
        m_layout->insertWidget(beforeButtons + 1, m_preview, 2);
        connect(m_text, &QPlainTextEdit::textChanged, this, &Tfrm_editor::updatePreview);
        // Filled once here, since textChanged fires only on later edits.
        updatePreview();
    }
}

// The dialog lives on the stack; any result other than Accepted yields an empty optional.
std::optional<QString> Tfrm_editor::Edit(QWidget* parent, int mode, const QString& text)
{
    Tfrm_editor editor(mode, text, parent);
    if (editor.exec() != QDialog::Accepted)
        return std::nullopt;
    return editor.text();
}

// A positive pos in the filled problem marks misuse. Mode 1 gives a fixed message, while mode 3
// appends the problem's own msg. Other modes return an empty text and leave problem as it was.
QString Tfrm_editor::checkMarkup(const QString& text, TPosMsg& problem) const
{
    if (m_mode == 1) {
        problem = CheckLabelUsage(text, 1);
        return problem.pos > 0 ? QStringLiteral("标记使用错误，请修改") : QString();
    }
    if (m_mode == 3) {
        problem = CheckLabelUsage(text, 3);
        return problem.pos > 0 ? QStringLiteral("标记使用错误") + problem.msg : QString();
    }
    return {};
}

void Tfrm_editor::buildFindButtons()
{
    connect(addButton("Btn_param", QStringLiteral("参数"), QStringLiteral("插入参数标记<%itemdataX%>")),
            &QToolButton::clicked, this, &Tfrm_editor::insertNextParameter);
    // Four buttons that each insert one fixed tag. The tags are ASCII, and the captions and hints
    // are UTF-8.
    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
        const char* tag;
    } simple[] = {
        {"Btn_crlf", "换行", "插入换行标记<%crlf%>", "<%crlf%>"},
        {"Btn_var", "变量", "插入变量标记<%var%>", "<%var%>"},
        {"Btn_blank", "空格", "插入空格标记<%blank%>", "<%blank%>"},
        {"Btn_split", "分隔", "插入MV分隔标记#-0-#", "#-0-#"},
    };
    for (const auto& s : simple) {
        // Each lambda holds its own copy of the tag, so nothing points back into this local table.
        const QString tag = QString::fromLatin1(s.tag);
        connect(addButton(s.name, QString::fromUtf8(s.caption), QString::fromUtf8(s.hint)),
                &QToolButton::clicked, this, [this, tag] { insertTag(tag); });
    }
    addRandomButton("Btn_random", QStringLiteral("随机值"));
    addListDataButton();
    addTimeButton();
    connect(addButton(
                "Btn_randompos", QStringLiteral("随机定位"),
                HintText("随机定位标记，通常用于向原文随机位置插入内容。\r\r本标记可以独立使用，也可以插入规"
                         "则使用。\r\r标记格式：<%p=最小次数-最大次数%>、<%p=指定次数%>")),
            &QToolButton::clicked, this, &Tfrm_editor::insertRandomPosition);
    connect(addButton("Btn_noeq", QStringLiteral("非等式"), HintText(kNotEqualHint)), &QToolButton::clicked,
            this, [this] {
                // Asks for the values, builds a noeq label from the answer and replaces the whole
                // text with it, since the hint says this marker stands alone.
                replaceAll(BuildLabel(
                    TInputDlg::Ask(this, 2, QStringLiteral("当原文不等于以下取值之一时将被替换：")),
                    QStringLiteral("noeq")));
            });
    // The null marker also stands alone, so it replaces the whole text too.
    connect(addButton(
                "Btn_null", QStringLiteral("空值"),
                HintText("空值标记<%null%>\r\r当原文为空时，将赋予新值。\r\r此标记只能独立使用，使用此标记的"
                         "规则中不能含有其他字符或标记。")),
            &QToolButton::clicked, this, [this] { replaceAll(QStringLiteral("<%null%>")); });
}

void Tfrm_editor::buildReplacementButtons()
{
    QToolButton* first =
        addButton("Btn_param1", QStringLiteral("参数1"), QStringLiteral("插入参数标记<%itemdataX%>"));
    // Parented to the button, so the menu is deleted along with it.
    auto* menu = new QMenu(first);
    for (int n = 2; n <= 9; ++n) {
        QAction* action = menu->addAction(QStringLiteral("参数") + QString::number(n));
        action->setObjectName(QStringLiteral("Act_param") + QString::number(n));
        connect(action, &QAction::triggered, this, [this, n] { insertTag(parameterTag(n)); });
    }
    first->setMenu(menu);
    // MenuButtonPopup leaves clicked to the main part, which inserts parameter 1, and opens the
    // menu of parameters 2 to 9 only from the arrow.
    first->setPopupMode(QToolButton::MenuButtonPopup);
    connect(first, &QToolButton::clicked, this, [this] { insertTag(parameterTag(1)); });
    addRandomButton("Btn_random", QStringLiteral("随机值"));
    addListDataButton();
    addTimeButton();
}

// The list-address mode's step and sub-loop labels go through prompts; the time button is shared
// with the other modes.
void Tfrm_editor::buildListUrlButtons()
{
    connect(addButton("Btn_step", QStringLiteral("步进"),
                      QStringLiteral("格式：<%s=循环标志,起始编号,结束编号,步长,当前编号%>")),
            &QToolButton::clicked, this,
            [this] { insertLabel(3, QStringLiteral("请设置各栏数值："), QStringLiteral("step")); });
    connect(addButton("Btn_subloop", QStringLiteral("子循环"),
                      QStringLiteral("格式：<%l=循环标志,起始编号,结束编号,步长,当前编号%>")),
            &QToolButton::clicked, this, &Tfrm_editor::insertSubLoop);
    addTimeButton();
}

// Used by modes 1 and 2.
void Tfrm_editor::addRandomButton(const char* objectName, const QString& caption)
{
    connect(addButton(objectName, caption, RandomLabelHint()), &QToolButton::clicked, this,
            [this] { insertLabel(2, QStringLiteral("请填写随机选取范围："), QStringLiteral("random")); });
}

void Tfrm_editor::addListDataButton()
{
    QToolButton* button =
        addButton("Btn_listdata", QStringLiteral("列表数据"),
                  HintText("引用从列表获取的各个数据\r注：在使用测试时，各项标记没有数据，是空值"));
    auto* menu = new QMenu(button);
    const struct
    {
        const char* name;
        const char* caption;
        const char* item;
    } entries[] = {
        {"Act_listurl", "列表网址", "列表网址"},  {"Act_title", "文章标题", "标题"},
        {"Act_fileurl", "文章网址", "文章网址"},  {"Act_litpic", "缩略图", "缩略图"},
        {"Act_extra1", "附加信息1", "附加信息1"}, {"Act_extra2", "附加信息2", "附加信息2"},
        {"Act_extra3", "附加信息3", "附加信息3"},
    };
    for (const auto& e : entries) {
        QAction* action = menu->addAction(QString::fromUtf8(e.caption));
        action->setObjectName(QString::fromLatin1(e.name));
        // Each tag is built once, here, from the item name and the data label, not on each click.
        const QString tag = BuildLabel(QString::fromUtf8(e.item), QStringLiteral("data"));
        connect(action, &QAction::triggered, this, [this, tag] { insertTag(tag); });
    }
    button->setMenu(menu);
    // InstantPopup opens the menu on any press, so the button itself inserts nothing.
    button->setPopupMode(QToolButton::InstantPopup);
}

void Tfrm_editor::addTimeButton()
{
    connect(addButton("Btn_time", QStringLiteral("时间"),
                      HintText("时间标记，插入系统当前时间\r\r格式为：<[time=格式字符串]>")),
            &QToolButton::clicked, this,
            [this] { insertLabel(5, QStringLiteral("请设置时间格式："), QStringLiteral("time")); });
}

void Tfrm_editor::insertNextParameter()
{
    // <%itemdata%> is the first parameter under another name.
    for (int n = 1; n <= 9; ++n) {
        // Takes the lowest unused number from 1 to 9. With <%itemdata%> and <%itemdata2%> present,
        // 1 and 2 are skipped and <%itemdata3%> goes in. With all nine present, the person is told
        // that no more can be added.
        if (holdsNoCase(parameterTag(n)) || (n == 1 && holdsNoCase(QStringLiteral("<%itemdata%>"))))
            continue;
        insertTag(parameterTag(n));
        return;
    }
    Inform(this, QStringLiteral("不能插入更多参数标记"));
}

void Tfrm_editor::insertRandomPosition()
{
    // Refused before asking: a second position marker could never be used.
    if (holdsNoCase(QStringLiteral("<%p="))) {
        Inform(this, QString::fromUtf8(kAlreadyThere));
        return;
    }
    insertLabel(6, QStringLiteral("请设置定位次数范围："), QStringLiteral("randompos"));
}

void Tfrm_editor::insertSubLoop()
{
    // As with the position marker, a second sub-loop marker is refused before any prompt opens.
    if (holdsNoCase(QStringLiteral("<%l="))) {
        Inform(this, QString::fromUtf8(kAlreadyThere));
        return;
    }
    insertLabel(4, QStringLiteral("请设置各栏数值："), QStringLiteral("steploop"));
}

void Tfrm_editor::updatePreview()
{
    // Passes the trimmed text, the line cap and the system clock to PreviewStepExpansion.
    const QString lines = PreviewStepExpansion(TrimControl(text()), kPreviewLines, SystemClock());
    // The copy is needed because lines is const; CRLF breaks become plain line feeds before
    // display.
    m_preview->setPlainText(QString(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

} // namespace mossgrove
