/*
 * Builds the plan editor dialog on EditorFrame: a tree of plan groups on the left, and on the
 * right a header with the plan name over three tabs for rules and limits, files, and timing. The
 * frame's model and tree are set up first, then the tabs create every control, and only then does
 * bindControls wire change tracking to controls that now exist. Each rule row pairs a picker with
 * a "..." button that stays disabled until a rule editor is installed. Picking a rule goes to
 * onRuleChosen, and the button goes to openRuleEditor.
 */
#include "config/frm_plan.h"

#include "config/editorframe.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "config/rowwidgets.h"
#include "config/rulepicker.h"
#include "config/timewindow.h"
#include "config/widgets.h"

#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QTimeEdit>

namespace mossgrove {

TFrm_plan::TFrm_plan(PlanEditorContext context, QWidget* parent)
    : EditorFrame(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("Frm_plan"));
    setWindowTitle(QStringLiteral("方案设定"));
    setModal(true);

    setUpModel(m_ctx.db, new RowFieldDelegate);
    setUpTree(new GroupTree(GroupKind::Plan, this), QStringLiteral("T_plan"), m_ctx.db);
    auto* left = MakeTreePane(this, m_tree, QStringLiteral("在上方单击鼠标右键操作更多"),
                              {MakeNewRowButton(this, m_tree, QStringLiteral("新建方案"))});

    const EditorHeader header = MakeEditorHeader(this, QStringLiteral("PC_plan"));
    // The name edit and the tab widget come from the shared header, which the details pane then
    // wraps.
    m_name = header.name;
    m_tabs = header.tabs;
    m_tabs->addTab(buildGeneralTab(), QStringLiteral("一般"));
    m_tabs->addTab(buildFileTab(), QStringLiteral("文件"));
    m_tabs->addTab(buildTimeTab(), QStringLiteral("定时"));
    m_details = MakeDetailsPane(this, header);

    // Initial widths are 200 for the tree pane and 520 for the details.
    auto* splitter = MakeEditorSplitter(this, left, m_details, {200, 520});
    const EditorButtons buttons = MakeEditorButtons(this, false);
    setButtons(buttons);
    LayOutEditor(this, splitter, buttons.row);
    resize(760, 470);

    // OK accepts straight away, while Cancel goes through the class's own reject.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_apply, &QPushButton::clicked, this, &TFrm_plan::apply);
    connect(m_cancel, &QPushButton::clicked, this, &TFrm_plan::reject);
    // Called last, because it watches controls the tabs have just created.
    bindControls();
}

TFrm_plan::~TFrm_plan() = default;

QWidget* TFrm_plan::buildGeneralTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    // These arrays and kinds are indexed together: entries 0, 1 and 2 are the 采集, 中间 and 发布 rows,
    // matching m_pickers and m_editButtons.
    const QString pickerNames[] = {QStringLiteral("CB_rulecj"), QStringLiteral("CB_rulemg"),
                                   QStringLiteral("CB_rulepost")};
    const QString buttonNames[] = {QStringLiteral("Btn_cj"), QStringLiteral("Btn_mg"),
                                   QStringLiteral("Btn_post")};
    const QString captions[] = {QStringLiteral("采集规则:"), QStringLiteral("中间规则:"),
                                QStringLiteral("发布规则:")};
    const QString tips[] = {QStringLiteral("采集配置"), QStringLiteral("中间配置"),
                            QStringLiteral("发布配置")};
    const GroupKind kinds[] = {GroupKind::Cj, GroupKind::Key, GroupKind::Post};
    // row counts grid rows across both loops and the controls after them, so each new control
    // lands below the last.
    int row = 0;
    for (int i = 0; i < 3; ++i, ++row) {
        m_pickers[i] = new RulePicker(kinds[i], page);
        m_pickers[i]->setObjectName(pickerNames[i]);
        m_editButtons[i] = new QPushButton(QStringLiteral("..."), page);
        m_editButtons[i]->setObjectName(buttonNames[i]);
        m_editButtons[i]->setToolTip(tips[i]);
        m_editButtons[i]->setFixedWidth(32);
        m_editButtons[i]->setEnabled(false); // until a rule editor is installed
        // Captured by value, so each row's lambdas report their own kind.
        const GroupKind kind = kinds[i];
        connect(m_pickers[i], &RulePicker::chosen, this,
                [this, kind](const QString& id) { onRuleChosen(kind, id); });
        connect(m_editButtons[i], &QPushButton::clicked, this, [this, kind] { openRuleEditor(kind); });
        grid->addWidget(new QLabel(captions[i], page), row, 0);
        grid->addWidget(m_pickers[i], row, 1, 1, 2);
        grid->addWidget(m_editButtons[i], row, 3);
    }
    m_plandelay = SpinBox(page, QStringLiteral("SE_plandelay"), 0, 99999, 30, 90);
    m_dayaction = SpinBox(page, QStringLiteral("SE_dayaction"), 0, 99999, 0, 90);
    m_postnum = SpinBox(page, QStringLiteral("SE_postnum"), 0, 99999, 0, 90);
    // One grid row per spin box, starting at row 3, with its unit and an optional note in columns
    // 2 and 3; an empty note adds no label.
    const struct
    {
        QString caption;
        QSpinBox* spin;
        QString unit;
        QString note;
    } spins[] = {
        {QStringLiteral("采集间隔:"), m_plandelay, QStringLiteral("秒"), {}},
        {QStringLiteral("方案执行次数:"), m_dayaction, QStringLiteral("/天"), QStringLiteral("0为不限制")},
        {QStringLiteral("文章发布数:"), m_postnum, QStringLiteral("篇/方案"), QStringLiteral("0为不限制")},
    };
    for (const auto& s : spins) {
        grid->addWidget(new QLabel(s.caption, page), row, 0);
        grid->addWidget(s.spin, row, 1);
        auto* unit = new QHBoxLayout;
        unit->addWidget(new QLabel(s.unit, page));
        if (!s.note.isEmpty())
            unit->addWidget(Note(page, s.note));
        unit->addStretch(1);
        grid->addLayout(unit, row++, 2, 1, 2);
    }
    // After the loop row is 6: the order combo goes at row 6, the check mode at 7 and the own-plan
    // box at 8, with the spare stretch at row 9.
    m_postsort = new ValueCombo(page, true);
    m_postsort->setObjectName(QStringLiteral("CB_postsort"));
    m_postsort->addValue(QStringLiteral("先发布文章"), 0);
    m_postsort->addValue(QStringLiteral("先上传文件"), 1);
    grid->addWidget(new QLabel(QStringLiteral("发布顺序:"), page), row, 0);
    grid->addWidget(m_postsort, row++, 1);
    m_chkmode = new ValueCombo(page);
    m_chkmode->setObjectName(QStringLiteral("CB_chkmode"));
    m_chkmode->setSizeAdjustPolicy(QComboBox::AdjustToContents); // never narrower than its longest choice
    // Each item carries its LocalCheck value as data.
    m_chkmode->addValue(QStringLiteral("不检查重复"), int(LocalCheck::None));
    m_chkmode->addValue(QStringLiteral("按网址检查"), int(LocalCheck::ByUrl));
    m_chkmode->addValue(QStringLiteral("按标题检查"), int(LocalCheck::ByTitle));
    m_chkmode->addValue(QStringLiteral("网址和标题"), int(LocalCheck::ByUrlAndTitle));
    grid->addWidget(new QLabel(QStringLiteral("本地检查模式:"), page), row, 0);
    grid->addWidget(m_chkmode, row++, 1);
    m_selfchk = CheckBox(page, QStringLiteral("CK_selfchk"), QStringLiteral("文章重复检查范围仅限本方案"));
    grid->addWidget(m_selfchk, row++, 0, 1, 4);
    // Column 2, which holds the units and notes, takes the spare width.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* TFrm_plan::buildFileTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_prename = new QLineEdit(page);
    m_prename->setObjectName(QStringLiteral("E_prename"));
    m_filepath = new QLineEdit(page);
    m_filepath->setObjectName(QStringLiteral("E_filepath"));
    auto* browse = new QPushButton(QStringLiteral("浏览.."), page);
    browse->setObjectName(QStringLiteral("Btn_browse"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder =
            UiPrompts().existingDirectory(this, QStringLiteral("本地下载目录"), m_filepath->text());
        // A folder is taken only when the dialog returns one and m_planId is set; markChanged then
        // flags the edit.
        if (!folder.isEmpty() && !m_planId.isEmpty()) {
            m_filepath->setText(folder);
            markChanged();
        }
    });
    m_ymdir = new ValueCombo(page);
    m_ymdir->setObjectName(QStringLiteral("CB_ymdir"));
    // Item data run from 0 to 4 in the order shown, with 0 meaning no subfolder.
    m_ymdir->addValue(QStringLiteral("不使用"), 0);
    m_ymdir->addValue(QStringLiteral("格式：年月"), 1);
    m_ymdir->addValue(QStringLiteral("格式：年月/日"), 2);
    m_ymdir->addValue(QStringLiteral("格式：年/月/日"), 3);
    m_ymdir->addValue(QStringLiteral("格式：年/月日"), 4);
    grid->addWidget(new QLabel(QStringLiteral("新文件名前缀:"), page), 0, 0);
    grid->addWidget(m_prename, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("本地下载目录:"), page), 1, 0);
    grid->addWidget(m_filepath, 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("本地子目录:"), page), 2, 0);
    grid->addWidget(m_ymdir, 2, 1);
    m_keepfilename = CheckBox(page, QStringLiteral("CK_keepfilename"), QStringLiteral("使用下载文件原名"));
    m_deldownfile =
        CheckBox(page, QStringLiteral("CK_deldownfile"), QStringLiteral("发布后本地自动删除下载文件"));
    m_delerrfile =
        CheckBox(page, QStringLiteral("CK_delerrfile"), QStringLiteral("图片下载失败时从文章删除"));
    m_forcepost =
        CheckBox(page, QStringLiteral("CK_forcepost"), QStringLiteral("文件传送失败时强制发布文章"));
    int row = 3;
    // The four options take rows 3 to 6 and span all columns; the stretch goes to row 7.
    for (QCheckBox* box : {m_keepfilename, m_deldownfile, m_delerrfile, m_forcepost})
        grid->addWidget(box, row++, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* TFrm_plan::buildTimeTab()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_istime = CheckBox(page, QStringLiteral("CK_istime"), QStringLiteral("启用方案定时"));
    m_start = new QTimeEdit(page);
    m_start->setObjectName(QStringLiteral("TE_start"));
    m_end = new QTimeEdit(page);
    m_end->setObjectName(QStringLiteral("TE_end"));
    for (QTimeEdit* edit : {m_start, m_end})
        edit->setDisplayFormat(QLatin1String(kTimeWindowFormat));
    grid->addWidget(m_istime, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("起始时间:"), page), 1, 0);
    grid->addWidget(m_start, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("结束时间:"), page), 2, 0);
    grid->addWidget(m_end, 2, 1);
    const QString dayNames[] = {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                                QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                                QStringLiteral("星期六")};
    auto* days = new QGridLayout;
    // Four boxes per row: Sunday to Wednesday on the first row and Thursday to Saturday on the
    // second. The names run from CK_day1 for Sunday to CK_day7 for Saturday.
    for (int d = 0; d < 7; ++d) {
        m_days[d] = CheckBox(page, QStringLiteral("CK_day%1").arg(d + 1), dayNames[d]);
        days->addWidget(m_days[d], d / 4, d % 4);
    }
    grid->addLayout(days, 3, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    // Applies to both times and all seven days at once; the check box itself stays enabled.
    const auto enableTimes = [this](bool on) {
        m_start->setEnabled(on);
        m_end->setEnabled(on);
        for (QCheckBox* day : m_days)
            day->setEnabled(on);
    };
    connect(m_istime, &QCheckBox::toggled, this, enableTimes);
    // toggled fires only on a change, so this call gives the controls the disabled state that
    // matches the box starting unchecked.
    enableTimes(false);
    return page;
}

void TFrm_plan::bindControls()
{
    // The time window is stored by commitCurrent; the mapped fields are watched by the frame.
    for (QWidget* control : std::initializer_list<QWidget*>{m_start, m_end})
        watch(control);
    for (QCheckBox* day : m_days)
        watch(day);
    // Changes made while a row is being shown (m_showing set) are ignored; only user edits to
    // either limit call resetDayCount.
    const auto daysChanged = [this] {
        if (!m_showing)
            resetDayCount();
    };
    // Both the daily run limit and the article limit lead to the same reset.
    connect(m_dayaction, &QSpinBox::valueChanged, this, daysChanged);
    connect(m_postnum, &QSpinBox::valueChanged, this, daysChanged);
}

} // namespace mossgrove
