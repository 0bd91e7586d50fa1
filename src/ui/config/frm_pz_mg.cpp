/*
 * Builds the intermediate rule editor's window inside the shared editor frame: a rule group tree
 * with popup actions on the left, and four tabs of rule settings on the right. The constructor
 * sets up the model and tree first. It then builds the tree actions and each tab; the tab builders
 * store their controls in member fields. Only after every control exists does it wire buttons and
 * call bindControls. Reading the rules is done separately by initialise, whose failure means the
 * window is not to be shown.
 */
#include "config/frm_pz_mg.h"

#include "config/editorframe.h"
#include "config/frm_pz_mg_parts.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "config/widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Every help button carries the same caption. The topic is captured by value, so each button opens
// its own page even though the helper is shared.
QPushButton* helpButton(QWidget* parent, const QString& name, MgHelpTopic topic)
{
    return HelpButton(parent, name, QStringLiteral("帮助"), [topic] { ShowMgHelp(topic); });
}

} // namespace

// The order matters: the tree must exist before its actions and the new-rule button are made, and
// the tabs must be added to the header before MakeDetailsPane receives it. bindControls comes last
// because it connects controls that only the synonym tab creates.
TFrm_pz_mg::TFrm_pz_mg(MgEditorContext context, QWidget* parent)
    : EditorFrame(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("TFrm_pz_mg"));
    setWindowTitle(QStringLiteral("中间配置"));
    setModal(true);

    // The model gets only its delegate here. Its table, sort order and first select happen in
    // initialise, so no rule is readable before that call.
    setUpModel(m_ctx.db, new KeyRuleFieldDelegate);
    setUpTree(new GroupTree(GroupKind::Key, this), QStringLiteral("T_key"), m_ctx.db);
    buildTreeActions();
    auto* newRule = MakeNewRowButton(this, m_tree, QStringLiteral("新建规则"));
    auto* left = MakeTreePane(this, m_tree, QStringLiteral("在上方单击鼠标右键操作更多"));

    const EditorHeader header = MakeEditorHeader(this, QStringLiteral("PC_key"));
    m_name = header.name;
    m_tabs = header.tabs;
    m_tabs->addTab(buildKeywordTab(), QStringLiteral("关键词"));
    m_tabs->addTab(buildSensitiveTab(), QStringLiteral("敏感词"));
    m_tabs->addTab(buildSynonymTab(), QStringLiteral("伪原创"));
    m_tabs->addTab(buildWatermarkTab(), QStringLiteral("水印设置"));
    m_details = MakeDetailsPane(this, header);

    // The initial pane widths of 200 and 570 add up to 770. That fits inside the fixed 790-pixel
    // width set below.
    auto* splitter = MakeEditorSplitter(this, left, m_details, {200, 570});
    const EditorButtons buttons = MakeEditorButtons(this, false);
    // The ok, apply and cancel connections further down come after this call, which receives the
    // buttons.
    setButtons(buttons);
    // This editor keeps its new button at the left of the bottom row, not under the tree.
    buttons.row->insertWidget(0, newRule);
    LayOutEditor(this, splitter, buttons.row);
    setFixedSize(790, 560);

    connect(m_ok, &QPushButton::clicked, this, &TFrm_pz_mg::accept);
    connect(m_apply, &QPushButton::clicked, this, &TFrm_pz_mg::apply);
    connect(m_cancel, &QPushButton::clicked, this, &TFrm_pz_mg::reject);
    // Uses the synonym tab's word list, count label and separator edit. Called earlier, it would
    // dereference null members.
    bindControls();
}

TFrm_pz_mg::~TFrm_pz_mg() = default;

void TFrm_pz_mg::buildTreeActions()
{
    // The tree's popup menu; the shortcuts work anywhere in the window.
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The slot is a generic parameter, so each call can pass its own lambda. Each action is
    // parented to the tree and is deleted with it. Adding it to the tree both lists it in the
    // popup menu, in call order, and makes its shortcut active.
    const auto item = [this](const QString& text, const QString& name, QKeySequence keys, auto slot) {
        auto* action = new QAction(text, m_tree);
        action->setObjectName(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        m_tree->addAction(action);
    };
    // A separator is an action too, so it must be added between items in the order the menu shows
    // them.
    const auto separator = [this] {
        auto* line = new QAction(m_tree);
        line->setSeparator(true);
        m_tree->addAction(line);
    };
    item(QStringLiteral("添加规则"), QStringLiteral("N_add"), QKeySequence(Qt::ALT | Qt::Key_I),
         [this] { m_tree->addRow(); });
    item(QStringLiteral("复制规则"), QStringLiteral("N_copy"), QKeySequence(Qt::ALT | Qt::Key_C),
         [this] { m_tree->copyRow(); });
    item(QStringLiteral("添加组"), QStringLiteral("N_group"), QKeySequence(Qt::ALT | Qt::Key_G),
         [this] { m_tree->addGroup(); });
    separator();
    item(QStringLiteral("展开全部"), QStringLiteral("N_expand"), QKeySequence(Qt::ALT | Qt::Key_E),
         [this] { m_tree->expandAll(); });
    item(QStringLiteral("折叠全部"), QStringLiteral("N_collapse"), QKeySequence(Qt::ALT | Qt::Key_L),
         [this] { m_tree->collapseAll(); });
    separator();
    item(QStringLiteral("重命名"), QStringLiteral("N_rename"), QKeySequence(Qt::ALT | Qt::Key_R),
         [this] { m_tree->renameSelected(); });
    // Nothing happens, and no question is asked, unless a node is current. A "no" answer leaves
    // the tree untouched.
    item(QStringLiteral("删除"), QStringLiteral("N_delete"), QKeySequence(Qt::ALT | Qt::Key_Delete), [this] {
        if (m_tree->currentItem() && AskYesNo(this, QStringLiteral("是否要删除？")))
            m_tree->deleteNode();
    });
    separator();
    // Import asks for a selected group and saves pending edits before reading a file; export needs
    // a selected rule.
    item(QStringLiteral("导入..."), QStringLiteral("N_import"), QKeySequence(Qt::ALT | Qt::Key_N),
         [this] { importRule(); });
    item(QStringLiteral("导出..."), QStringLiteral("N_export"), QKeySequence(Qt::ALT | Qt::Key_O),
         [this] { exportRule(); });
}

QWidget* TFrm_pz_mg::buildKeywordTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* header = new QHBoxLayout;
    // The note takes stretch factor 1, which pushes the help button to the right edge of the row.
    header->addWidget(
        Note(page, QStringLiteral("仅采集在标题或正文中含有下列关键词字符串的文章，多个请换行")), 1);
    header->addWidget(helpButton(page, QStringLiteral("Btn_help_key"), MgHelpTopic::Keywords));
    layout->addLayout(header);
    m_keyTitle = Memo(page, QStringLiteral("M_key_title"), 3, QStringLiteral("多个关键词请换行"));
    m_keyContent = Memo(page, QStringLiteral("M_key_content"), 3, QStringLiteral("多个关键词字符串请换行"));
    layout->addLayout(Row({new QLabel(QStringLiteral("标题关键词:"), page)}, true));
    // Both lists get stretch 1, so they share the tab's spare height equally.
    layout->addWidget(m_keyTitle, 1);
    layout->addLayout(Row({new QLabel(QStringLiteral("正文关键词:"), page)}, true));
    layout->addWidget(m_keyContent, 1);
    return page;
}

QWidget* TFrm_pz_mg::buildSensitiveTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // The title and content lists are separate model columns, each one word per line.
    m_mgTitle = Memo(page, QStringLiteral("M_mg_title"), 3, QStringLiteral("多个敏感词请换行"));
    m_mgContent = Memo(page, QStringLiteral("M_mg_content"), 3, QStringLiteral("多个敏感词请换行"));
    auto* first = Row({new QLabel(QStringLiteral("标题敏感词:"), page),
                       Note(page, QStringLiteral("不采集标题含有下列敏感词的文章"))},
                      true);
    // The help button is appended after Row builds the layout, so it sits at the end of the first
    // row.
    first->addWidget(helpButton(page, QStringLiteral("Btn_help_mg"), MgHelpTopic::Sensitive));
    layout->addLayout(first);
    layout->addWidget(m_mgTitle, 1);
    layout->addLayout(Row({new QLabel(QStringLiteral("正文敏感词:"), page),
                           Note(page, QStringLiteral("不采集内容含有下列敏感词的文章"))},
                          true));
    layout->addWidget(m_mgContent, 1);
    return page;
}

QWidget* TFrm_pz_mg::buildSynonymTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* top = Row({new QLabel(QStringLiteral("替换词表:"), page)}, true);
    top->addWidget(helpButton(page, QStringLiteral("Btn_help_syn"), MgHelpTopic::WordList));
    layout->addLayout(top);
    // The note shows both entry forms: one old word with one new word, or one old word with
    // several new words.
    layout->addWidget(Note(page, QStringLiteral("词条格式1：旧词=新词; 词条格式2：旧词=新词1=新词2…=新词N")));
    m_synword = Memo(page, QStringLiteral("M_synword"), 3, QStringLiteral("多个词条请换行"));
    layout->addWidget(m_synword, 1);
    // Starts at zero; bindControls rewrites it on every text change with ListLineCount of the
    // list.
    m_wordCount = new QLabel(QStringLiteral("共计：0"), page);
    m_wordCount->setObjectName(QStringLiteral("L_count"));
    layout->addWidget(m_wordCount);

    auto* grid = new QGridLayout;
    m_wordsplit = new SeparatorEdit(page);
    m_wordsplit->setObjectName(QStringLiteral("E_wordsplit"));
    // The separator is not bound through the mapper. commitCurrent stores it only when
    // SeparatorAcceptable passes, and a bad value keeps the rule selected.
    m_wordsplit->setFixedWidth(90);
    m_usenum = new QSpinBox(page);
    m_usenum->setObjectName(QStringLiteral("SE_usenum"));
    // Zero is the "no limit" value named in the tooltip, so the range must start at 0.
    m_usenum->setRange(0, 999999);
    m_usenum->setToolTip(QStringLiteral("为0时不限制数量"));
    m_usenum->setFixedWidth(90);
    grid->addWidget(new QLabel(QStringLiteral("词间分隔符："), page), 0, 0);
    grid->addWidget(m_wordsplit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("词条使用数："), page), 1, 0);
    grid->addWidget(m_usenum, 1, 1);
    grid->addWidget(helpButton(page, QStringLiteral("Btn_help_usenum"), MgHelpTopic::EntriesUsed), 1, 2);

    auto* options = new QGroupBox(QStringLiteral("功能选项"), page);
    auto* optionRow = new QHBoxLayout(options);
    m_psortlevel = new QSpinBox(options);
    m_psortlevel->setObjectName(QStringLiteral("SE_psortlevel"));
    // Zero turns shuffling off; 1 to 10 set its strength.
    m_psortlevel->setRange(0, 10);
    optionRow->addWidget(new QLabel(QStringLiteral("段落乱序强度:"), options));
    optionRow->addWidget(m_psortlevel);
    optionRow->addWidget(Note(options, QStringLiteral("0为不使用")));
    optionRow->addWidget(helpButton(options, QStringLiteral("Btn_help_psort"), MgHelpTopic::Shuffle));
    optionRow->addStretch(1);
    // The option box spans both grid rows in column 3. That column takes all spare width, keeping
    // the separator and count fields at their fixed 90 pixels.
    grid->addWidget(options, 0, 3, 2, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* files = new QHBoxLayout;
    auto* importWords = new QPushButton(QStringLiteral("导入词表"), page);
    importWords->setObjectName(QStringLiteral("Btn_wordimport"));
    auto* exportWords = new QPushButton(QStringLiteral("导出词表"), page);
    exportWords->setObjectName(QStringLiteral("Btn_wordexport"));
    // Importing replaces the whole list text with the file's contents. Exporting writes the list
    // as it stands, saved or not.
    connect(importWords, &QPushButton::clicked, this, &TFrm_pz_mg::importWords);
    connect(exportWords, &QPushButton::clicked, this, &TFrm_pz_mg::exportWords);
    files->addStretch(1);
    files->addWidget(importWords);
    files->addWidget(exportWords);
    layout->addLayout(files);
    return page;
}

QWidget* TFrm_pz_mg::buildWatermarkTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    m_imgmark = new QCheckBox(QStringLiteral("启用图片水印"), page);
    m_imgmark->setObjectName(QStringLiteral("CK_imgmark"));
    layout->addWidget(m_imgmark, 0, 0);
    layout->addWidget(helpButton(page, QStringLiteral("Btn_help_mark"), MgHelpTopic::Watermark), 0, 2,
                      Qt::AlignRight);

    auto* fileRow = new QHBoxLayout;
    m_logoFile = new QLineEdit(page);
    m_logoFile->setObjectName(QStringLiteral("E_imgmarkfilename"));
    m_logoFile->setMaxLength(200);
    // Because the field cannot be typed into, browseLogo is the only writer of the file name. It
    // also resets the slider to 255.
    m_logoFile->setReadOnly(true); // chosen through "浏览.." only
    auto* browse = new QPushButton(QStringLiteral("浏览.."), page);
    browse->setObjectName(QStringLiteral("Btn_browse"));
    connect(browse, &QPushButton::clicked, this, &TFrm_pz_mg::browseLogo);
    fileRow->addWidget(new QLabel(QStringLiteral("水印标志图片"), page));
    fileRow->addWidget(m_logoFile, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow, 1, 0, 1, 3);

    auto* positions = new QGroupBox(QStringLiteral("水印图片标志显示位置"), page);
    auto* positionGrid = new QGridLayout(positions);
    // The group is parented to the dialog, not the box, since a button group is not a widget.
    m_positions = new QButtonGroup(this);
    const QString names[] = {QStringLiteral("左上"), QStringLiteral("正上"), QStringLiteral("右上"),
                             QStringLiteral("左中"), QStringLiteral("正中"), QStringLiteral("右中"),
                             QStringLiteral("左下"), QStringLiteral("正下"), QStringLiteral("右下")};
    for (int i = 0; i < 9; ++i) {
        auto* button = new QRadioButton(names[i], positions);
        button->setObjectName(QStringLiteral("RB_wz%1").arg(i + 1));
        // IDs run from 1 to 9 to match the stored imgwz values. showRule checks these IDs and
        // falls back to 5, the centre, for anything else.
        m_positions->addButton(button, i + 1);
        // Fills the 3×3 grid row by row. For example, i = 5 ("右中") lands in row 1, column 2 with
        // ID 6.
        positionGrid->addWidget(button, i / 3, i % 3);
    }
    // idClicked fires only on clicks, not on setChecked, so showRule can check a button without
    // writing imgwz.
    connect(m_positions, &QButtonGroup::idClicked, this, &TFrm_pz_mg::positionClicked);
    layout->addWidget(positions, 2, 0);

    auto* opacity = new QGroupBox(QStringLiteral("透明度"), page);
    auto* opacityGrid = new QGridLayout(opacity);
    m_alpha = new QSlider(Qt::Horizontal, opacity);
    m_alpha->setObjectName(QStringLiteral("TB_imgalpha"));
    // The stored imgalpha is the raw 0–255 position. With ticks every 32, eight intervals span the
    // range.
    m_alpha->setRange(0, 255);
    m_alpha->setTickPosition(QSlider::TicksBelow);
    m_alpha->setTickInterval(32);
    // Also fires when showRule calls setValue. alphaMoved then updates only the preview, because
    // m_showing blocks the write.
    connect(m_alpha, &QSlider::valueChanged, this, &TFrm_pz_mg::alphaMoved);
    opacityGrid->addWidget(m_alpha, 0, 0, 1, 2);
    // The end labels are plain text; nothing converts the slider value to them.
    opacityGrid->addWidget(new QLabel(QStringLiteral("100"), opacity), 1, 0, Qt::AlignLeft);
    opacityGrid->addWidget(new QLabel(QStringLiteral("0"), opacity), 1, 1, Qt::AlignRight);

    auto* sizes = new QGroupBox(QStringLiteral("加水印图片最小尺寸设定:"), page);
    auto* sizeGrid = new QGridLayout(sizes);
    // One decimal with a 0.1 step and a 0.1 minimum: a ratio of 0 cannot be entered, and values
    // are clamped to 0.1–100.
    const auto ratio = [sizes](const QString& name) {
        auto* spin = new QDoubleSpinBox(sizes);
        spin->setObjectName(name);
        spin->setDecimals(1);
        spin->setRange(0.1, 100);
        spin->setSingleStep(0.1);
        return spin;
    };
    m_logow = ratio(QStringLiteral("SE_logow"));
    m_logoh = ratio(QStringLiteral("SE_logoh"));
    sizeGrid->addWidget(new QLabel(QStringLiteral("与标志的宽度比:"), sizes), 0, 0);
    sizeGrid->addWidget(m_logow, 0, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("与标志的高度比:"), sizes), 1, 0);
    sizeGrid->addWidget(m_logoh, 1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(opacity);
    left->addWidget(sizes);
    left->addStretch(1);
    layout->addLayout(left, 3, 0);

    auto* previewBox = new QGroupBox(QStringLiteral("图片预览"), page);
    auto* previewLayout = new QVBoxLayout(previewBox);
    m_preview = new WatermarkPreview(previewBox);
    m_preview->setObjectName(QStringLiteral("Img_preview"));
    previewLayout->addWidget(m_preview);
    // The preview spans rows 2–3 and columns 1–2. Column 1 and row 3 take the spare space, so the
    // preview grows with the window.
    layout->addWidget(previewBox, 2, 1, 2, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    return page;
}

} // namespace mossgrove
