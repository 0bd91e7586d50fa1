/*
 * Backs the rule import and export window and its entry points. Each entry function builds a
 * Tfrm_IO on the stack in the mode for its use, installs an import action where the mode imports,
 * and runs it modally. The button either just closes the window (export modes) or passes the CR LF
 * text to that action, which closes the window only by returning true. The Open and Save As items
 * share one remembered folder, read from and written to the ini file named by
 * RememberRuleFileFoldersIn.
 */
#include "config/frm_io.h"

#include "config/prompts.h"
#include "storage/inifile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

const QString kFileFilter = QStringLiteral("文本文件 (*.txt);;所有文件 (*)");

// Where the folder of the last rule file opened or saved is kept: [path] rulefiles=.
QString g_folderIni;
const QString kFolderSection = QStringLiteral("path");
const QString kFolderKey = QStringLiteral("rulefiles");

// Empty when no ini file is set, when nothing is stored, or when the stored folder is no longer a
// directory, so the dialog then opens at its own default.
QString lastFolder()
{
    if (g_folderIni.isEmpty())
        return {};
    const QString folder = IniFile(g_folderIni).readString(kFolderSection, kFolderKey);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// Stores the folder holding the file, not the file itself: a path such as C:/rules/a.txt stores
// C:/rules.
void rememberFolderOf(const QString& file)
{
    if (g_folderIni.isEmpty())
        return;
    // A folder that cannot be remembered only costs the next dialog its start.
    IniFile ini(g_folderIni);
    ini.writeString(kFolderSection, kFolderKey, QFileInfo(file).absolutePath());
}

// Publishing, and any value outside the three kinds, falls through to PublishingExport after the
// switch.
RuleIoMode ExportMode(RuleKind kind)
{
    switch (kind) {
    case RuleKind::Collection:
        return RuleIoMode::CollectionExport;
    case RuleKind::Intermediate:
        return RuleIoMode::IntermediateExport;
    case RuleKind::Publishing:
        break;
    }
    return RuleIoMode::PublishingExport;
}

// Relies on each kind's import mode coming directly after its export mode in RuleIoMode.
RuleIoMode ImportMode(RuleKind kind)
{
    return static_cast<RuleIoMode>(static_cast<int>(ExportMode(kind)) + 1);
}

} // namespace

Tfrm_IO::Tfrm_IO(RuleIoMode mode, const QString& text, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    const RuleIoModeInfo info = DescribeRuleIoMode(mode);
    setObjectName(QStringLiteral("Tfrm_IO"));
    setWindowTitle(QStringLiteral("导入导出"));
    resize(640, 480);

    auto* menus = new QMenuBar(this);
    QMenu* file = menus->addMenu(QStringLiteral("文件"));
    m_open = file->addAction(QStringLiteral("打开..."), this, &Tfrm_IO::openFile);
    m_open->setObjectName(QStringLiteral("N_open"));
    m_save = file->addAction(QStringLiteral("保存为..."), this, &Tfrm_IO::saveFile);
    m_save->setObjectName(QStringLiteral("N_save"));
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("退出"), this, &QDialog::reject);
    exit->setObjectName(QStringLiteral("N_exit"));
    // Import modes offer only Open and export modes only Save As; Exit rejects in both.
    m_open->setVisible(info.import);
    m_save->setVisible(!info.import);

    m_header = new QLabel(info.header, this);
    m_header->setObjectName(QStringLiteral("L_header"));
    m_header->setWordWrap(true);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("M_text"));
    m_text->setToolTip(QStringLiteral("请在本编辑栏复制/粘贴或使用菜单打开/保存"));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(text);

    m_button = new QPushButton(info.button, this);
    m_button->setObjectName(QStringLiteral("Btn_ok"));
    connect(m_button, &QPushButton::clicked, this, &Tfrm_IO::buttonClicked);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_button);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menus);
    layout->addWidget(m_header);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
}

QString Tfrm_IO::text() const
{
    // The editor separates lines with LF only, so a text of "a\nb" comes back as "a\r\nb".
    QString t = m_text->toPlainText();
    t.replace(u'\n', QStringLiteral("\r\n"));
    return t;
}

void Tfrm_IO::buttonClicked()
{
    // Export modes just close. Import modes close only when an action is set and reports success,
    // so a failed import leaves the text in place for correction.
    if (!DescribeRuleIoMode(m_mode).import) {
        accept();
        return;
    }
    if (m_import && m_import(text()))
        accept();
}

void Tfrm_IO::openFile()
{
    const QString path = UiPrompts().openFileName(this, QStringLiteral("打开"), lastFolder(), kFileFilter);
    if (path.isEmpty())
        return;
    rememberFolderOf(path);
    // A file that cannot be read leaves the field as it was.
    if (const std::optional<QString> loaded = ReadRuleFile(path))
        m_text->setPlainText(*loaded);
}

void Tfrm_IO::saveFile()
{
    // The CR LF form is both what is written and what the proposed name is derived from.
    const QString current = text();
    const QString proposed = ProposedFileName(m_mode, current);
    const QString folder = lastFolder();
    // The proposed name is placed in the remembered folder when there is one, otherwise passed on
    // as it stands.
    const QString path =
        UiPrompts().saveFileName(this, QStringLiteral("保存为"),
                                 folder.isEmpty() ? proposed : QDir(folder).filePath(proposed), kFileFilter);
    if (path.isEmpty())
        return;
    rememberFolderOf(path);
    if (!WriteRuleFile(path, current))
        UiPrompts().message(this, QStringLiteral("提示"), QStringLiteral("文件保存失败：") + path,
                            Prompts::Icon::Warning);
}

void RememberRuleFileFoldersIn(const QString& iniPath)
{
    g_folderIni = iniPath;
}

void ShowExportText(QWidget* parent, RuleIoMode mode, const QString& text)
{
    // A stack window: exec blocks until it is closed, and the window is destroyed on return.
    Tfrm_IO window(mode, text, parent);
    window.exec();
}

bool ShowRuleExport(QWidget* parent, const QSqlDatabase& db, RuleKind kind, int ruleId)
{
    const std::optional<QString> text = ExportRuleText(db, kind, ruleId);
    // With no rule of that id, no window is shown.
    if (!text)
        return false;
    ShowExportText(parent, ExportMode(kind), *text);
    return true;
}

void ShowRuleExport(QWidget* parent, const QSqlDatabase& db, RuleKind kind, const QSqlRecord& row)
{
    ShowExportText(parent, ExportMode(kind), BuildRuleExportText(RuleTableColumns(db, kind), row, kind));
}

std::optional<RuleImportResult> ImportRuleWithWindow(QWidget* parent, const QSqlDatabase& db, RuleKind kind,
                                                     int groupId)
{
    Tfrm_IO window(ImportMode(kind), {}, parent);
    std::optional<RuleImportResult> done;
    // The action may run many times while the window is open. Only an Imported result is stored in
    // done, and that result also closes the window, so done ends up either that result or nullopt.
    window.setImportAction([&](const QString& text) {
        RuleImportResult r = ImportRuleText(
            db, kind, text, groupId, [&](const QString& question) { return AskYesNo(&window, question); });
        switch (r.status) {
        case RuleImportResult::Status::Imported:
            done = std::move(r);
            return true;
        // No message is shown from here, and the window stays open for another try.
        case RuleImportResult::Status::NoName:
        case RuleImportResult::Status::NameTaken: // the question is always answered here
            return false;
        case RuleImportResult::Status::InvalidText:
            Inform(&window, r.message);
            return false;
        // Both cases fall through to the warning after the switch.
        case RuleImportResult::Status::BadSection:
        case RuleImportResult::Status::Failed:
            break;
        }
        UiPrompts().message(&window, QStringLiteral("提示"), r.message, Prompts::Icon::Warning);
        return false;
    });
    window.exec();
    return done;
}

std::optional<TidyGroupImport> ImportTidyGroupWithWindow(QWidget* parent, const QString& zhengliname,
                                                         const QString& zhengliitem)
{
    Tfrm_IO window(RuleIoMode::TidyImport, {}, parent);
    std::optional<TidyGroupImport> done;
    window.setImportAction([&](const QString& text) {
        // Each attempt overwrites done, so closing the window after a failed attempt still yields
        // nullopt.
        done = AddTidyGroupText(text, zhengliname, zhengliitem);
        if (!done)
            Inform(&window, QString::fromUtf8(kInvalidTidyText));
        return done.has_value();
    });
    window.exec();
    return done;
}

std::optional<QList<ParamValue>> ImportParamValuesWithWindow(QWidget* parent)
{
    Tfrm_IO window(RuleIoMode::ParamsImport, {}, parent);
    std::optional<QList<ParamValue>> done;
    window.setImportAction([&](const QString& text) {
        // Returns true whatever the parse gives, so the first click always closes the window with
        // that parse result.
        done = ParseParamValuesText(text);
        return true;
    });
    window.exec();
    return done;
}

} // namespace mossgrove
