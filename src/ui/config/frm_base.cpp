/*
 * Settings dialog that edits the single base row through a manual-submit table model and a mapper
 * bound to each control. It also handles the two restart limits, which live in the ini file and
 * are not mapped. Unsaved edits are detected by comparing a snapshot of every control's shown
 * value (m_savedValues) with the current one. The snapshot is retaken after each read or save.
 * Saving goes mapper, then model, then a re-read. It then reloads the program settings, writes the
 * ini, updates the run state and sets start at logon. done() reverts the model on any non-accepted
 * close and reloads the settings either way.
 */
#include "config/frm_base.h"

#include "base/log.h"
#include "base/runstate.h"
#include "config/autostart.h"
#include "config/prompts.h"
#include "config/radiochoice.h"
#include "config/storetablemodel.h"
#include "config/useragentprobe.h"
#include "config/widgets.h"
#include "storage/inifile.h"
#include "storage/settings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDataWidgetMapper>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QVBoxLayout>

namespace mossgrove {

namespace {

// Shared tooltip of both restart spin boxes.
const QString kRestartHint =
    QStringLiteral("设为0则不自动重启，访问失败不计重试次数，本功能仅在自动工作时生效；");

// The base table of an upgraded database has id as a plain column; rows are still
// written back by it rather than by comparing every column.
class BaseRowModel : public StoreTableModel
{
public:
    BaseRowModel(QObject* parent, QSqlDatabase db) : StoreTableModel(parent, std::move(db)) {}

    void open()
    {
        setTable(QStringLiteral("base"));
        if (primaryKey().isEmpty() && record().contains(QStringLiteral("id"))) {
            // A key named after the table holding only the id field, so setPrimaryKey makes id the
            // row identity.
            QSqlIndex key(QStringLiteral("base"), QStringLiteral("id"));
            key.append(record().field(QStringLiteral("id")));
            setPrimaryKey(key);
        }
        // Edits stay in the model until submitAll; done() relies on this to discard them with
        // revertAll.
        setEditStrategy(OnManualSubmit);
        select();
    }
};

// A memo of the given height; its text is a single setting, wrapped.
QPlainTextEdit* memo(const QString& name, int height, QWidget* parent)
{
    QPlainTextEdit* edit = Memo(parent, name);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Fixed height keeps the group boxes from growing with the text.
    edit->setFixedHeight(height);
    return edit;
}

// A number between two texts on one line: "访问网页失败" [n] "次后自动重启MV".
QWidget* between(const QString& before, QSpinBox* box, const QString& after, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // No margins, so the row lines up with the other form rows.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(before, row));
    layout->addWidget(box);
    layout->addWidget(new QLabel(after, row));
    // The stretch keeps both texts next to the spin box instead of spreading them across the
    // width.
    layout->addStretch(1);
    return row;
}

} // namespace

// m_model is built from m_db, which is declared before it and so is already set. An empty
// programPath falls back to this executable's path.
Tfrm_base::Tfrm_base(QSqlDatabase db, ProgramSettings& settings, RunState* runState, QWidget* parent,
                     QString programPath)
    : QDialog(parent), m_db(std::move(db)), m_settings(settings), m_runState(runState),
      m_programPath(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(programPath)),
      m_probe([] { return ProbeBrowserUserAgent(); }), m_model(new BaseRowModel(this, m_db)),
      m_mapper(new QDataWidgetMapper(this))
{
    setObjectName(QStringLiteral("frm_base"));
    setWindowTitle(QStringLiteral("基本设置"));
    // The table must be open before buildLeft/buildRight run, because map() resolves column names
    // through fieldIndex.
    static_cast<BaseRowModel*>(m_model)->open();
    m_mapper->setModel(m_model);
    // Control edits reach the model only when m_mapper->submit() is called, in save() or
    // fetchUserAgent().
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);

    auto* columns = new QHBoxLayout;
    columns->addWidget(buildLeft(), 1);
    columns->addWidget(buildRight(), 1);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Btn_ok"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Btn_cancel"));
    connect(ok, &QPushButton::clicked, this, &Tfrm_base::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    setMinimumWidth(760);

    // Runs only after every control exists and is mapped: it fills them from row 0 and takes the
    // unsaved-edit snapshot.
    showRow();
    // Connected after showRow, which already updates the proxy fields itself.
    connect(m_proxyKind, &RadioChoice::valueChanged, this, &Tfrm_base::updateProxyFields);

    // The restart limits live in the ini file.
    IniFile ini(m_settings.iniPath);
    QString error;
    // A load error is only logged; the values then read as the defaults given below.
    if (ini.loadError(&error))
        LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    // A missing key reads as 0, which the tooltip describes as no automatic restart.
    m_accerr->setValue(ini.readInteger(QStringLiteral("base"), QStringLiteral("accerr"), 0));
    m_reboot->setValue(ini.readInteger(QStringLiteral("base"), QStringLiteral("reboot"), 0));
}

void Tfrm_base::map(QWidget* widget, const char* column)
{
    m_mapper->addMapping(widget, m_model->fieldIndex(QLatin1String(column)));
}

QWidget* Tfrm_base::buildLeft()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* trojan = new QGroupBox(QStringLiteral("电信劫持HTTP特征码"), panel);
    auto* trojanEdit = memo(QStringLiteral("Trojancode"), 60, trojan);
    // Each control is mapped to the column of the same name.
    map(trojanEdit, "Trojancode");
    (new QVBoxLayout(trojan))->addWidget(trojanEdit);
    layout->addWidget(trojan);

    auto* agent = new QGroupBox(QStringLiteral("UserAgent"), panel);
    m_userAgent = memo(QStringLiteral("userAgent"), 60, agent);
    map(m_userAgent, "userAgent");
    auto* probe = new QPushButton(QStringLiteral("获取本机UserAgent"), agent);
    probe->setObjectName(QStringLiteral("Btn_useragent"));
    connect(probe, &QPushButton::clicked, this, &Tfrm_base::fetchUserAgent);
    auto* agentLayout = new QVBoxLayout(agent);
    agentLayout->addWidget(m_userAgent);
    agentLayout->addWidget(probe, 0, Qt::AlignRight);
    layout->addWidget(agent);

    auto* translate = new QGroupBox(QStringLiteral("翻译语法"), panel);
    auto* translateForm = new QFormLayout(translate);
    for (const auto& [name, caption] : {std::pair{"transrule", QStringLiteral("Google分析:")},
                                        std::pair{"transrule2", QStringLiteral("Google二次分析:")},
                                        std::pair{"transruleyd", QStringLiteral("有道分析:")}}) {
        QLineEdit* edit = LineEdit(translate, QLatin1String(name), 0);
        map(edit, name);
        translateForm->addRow(caption, edit);
    }
    layout->addWidget(translate);

    auto* language = new QGroupBox(QStringLiteral("支持语言（Accept-Language）"), panel);
    QLineEdit* acceptlan = LineEdit(language, QStringLiteral("acceptlan"), 100);
    map(acceptlan, "acceptlan");
    (new QVBoxLayout(language))->addWidget(acceptlan);
    layout->addWidget(language);
    layout->addStretch(1);
    return panel;
}

QWidget* Tfrm_base::buildRight()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* proxy = new QGroupBox(QStringLiteral("代理设置"), panel);
    auto* proxyForm = new QFormLayout(proxy);
    m_proxyKind = new RadioChoice({QStringLiteral("不使用代理服务器"), QStringLiteral("启用HTTP代理服务器"),
                                   QStringLiteral("启用Socket5代理服务器")},
                                  proxy);
    m_proxyKind->setObjectName(QStringLiteral("isproxy"));
    // The chosen index is the stored value: 0 is no proxy, 1 HTTP, 2 SOCKS5.
    map(m_proxyKind, "isproxy");
    proxyForm->addRow(m_proxyKind);
    QLineEdit* url = LineEdit(proxy, QStringLiteral("proxyURL"), 200);
    QSpinBox* port = SpinBox(proxy, QStringLiteral("proxyport"), 1, 99999);
    QLineEdit* user = LineEdit(proxy, QStringLiteral("proxyuser"), 100);
    QLineEdit* password = LineEdit(proxy, QStringLiteral("proxypwd"), 100);
    map(url, "proxyURL");
    map(port, "proxyport");
    map(user, "proxyuser");
    map(password, "proxypwd");
    proxyForm->addRow(QStringLiteral("代理服务器地址:"), url);
    proxyForm->addRow(QStringLiteral("端口:"), port);
    proxyForm->addRow(QStringLiteral("代理用户:"), user);
    proxyForm->addRow(QStringLiteral("代理密码:"), password);
    // Kept so updateProxyFields can enable or disable the four fields together.
    m_proxyFields = {url, port, user, password};
    QCheckBox* collectOnly = CheckBox(proxy, QStringLiteral("proxyget"), QStringLiteral("仅用于采集"));
    map(collectOnly, "proxyget");
    proxyForm->addRow(collectOnly);
    layout->addWidget(proxy);

    auto* work = new QGroupBox(QStringLiteral("工作参数"), panel);
    auto* workForm = new QFormLayout(work);
    m_delay = SpinBox(work, QStringLiteral("delaytime"), 0, 999999);
    m_delay->setSuffix(QStringLiteral(" 秒"));
    m_timeout = SpinBox(work, QStringLiteral("readtimeout"), 1, 99999);
    m_timeout->setSuffix(QStringLiteral(" 秒"));
    m_retries = SpinBox(work, QStringLiteral("trymax"), 0, 99);
    map(m_delay, "delaytime");
    map(m_timeout, "readtimeout");
    map(m_retries, "trymax");
    workForm->addRow(QStringLiteral("方案执行间隔时间:"), m_delay);
    workForm->addRow(QStringLiteral("访问网络超时时间:"), m_timeout);
    workForm->addRow(QStringLiteral("访问网络重试次数:"), m_retries);
    // These two are not mapped; their values come from and go to the ini file.
    m_accerr = SpinBox(work, QStringLiteral("accerr"), 0, 99999);
    m_reboot = SpinBox(work, QStringLiteral("reboot"), 0, 99999);
    m_accerr->setToolTip(kRestartHint);
    m_reboot->setToolTip(kRestartHint);
    workForm->addRow(
        between(QStringLiteral("访问网页失败"), m_accerr, QStringLiteral("次后自动重启MV"), work));
    workForm->addRow(between(QStringLiteral("MV运行"), m_reboot, QStringLiteral("小时后自动重启"), work));
    const std::pair<const char*, QString> flags[] = {{"isauto", QStringLiteral("MV启动后自动工作")},
                                                     {"isloginrun", QStringLiteral("开机自动运行MV")},
                                                     {"ismini", QStringLiteral("启动后最小化")},
                                                     {"autoupdate", QStringLiteral("启用自动更新")},
                                                     {"istrimrule", QStringLiteral("忽略规则首尾空白字符")}};
    for (const auto& [name, caption] : flags) {
        QCheckBox* box = CheckBox(work, QLatin1String(name), caption);
        map(box, name);
        workForm->addRow(box);
        // Kept so save() can apply start at logon from its state.
        if (qstrcmp(name, "isloginrun") == 0)
            m_loginRun = box;
    }
    layout->addWidget(work);
    layout->addStretch(1);
    return panel;
}

void Tfrm_base::showRow()
{
    // Only the first row is shown and edited.
    m_mapper->toFirst();
    // An empty number reads as its default wherever the settings are used; the window
    // shows that default, so saving keeps the meaning.
    const QSqlRecord row = m_model->record(0);
    // For example, a NULL delaytime shows as 30, so saving the window writes 30 instead of leaving
    // it empty.
    const std::pair<QSpinBox*, int> defaults[] = {{m_delay, 30}, {m_timeout, 60}, {m_retries, 1}};
    for (const auto& [box, value] : defaults) {
        // mappedSection gives the column bound to the box, so the check reads the stored value,
        // not the spin box's own minimum.
        if (row.value(m_mapper->mappedSection(box)).isNull())
            box->setValue(value);
    }
    // Brings the proxy fields' enabled state in line with the choice just loaded.
    updateProxyFields();
    // The snapshot is taken after the defaults are filled in, so they do not count as edits.
    m_savedValues = shownValues();
}

QStringList Tfrm_base::shownValues() const
{
    // Every control of the window, in the order they were made; the same controls give
    // the same list, so any edit (also one typed back to the old value) compares equal
    // only when nothing shows differently.
    QStringList values;
    for (const QWidget* w : findChildren<QWidget*>()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w);
            line && !qobject_cast<const QSpinBox*>(w->parentWidget())) // a spin box's own editor
            values << line->text();
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(w))
            values << memo->toPlainText();
        else if (const auto* spin = qobject_cast<const QSpinBox*>(w))
            values << QString::number(spin->value());
        else if (const auto* box = qobject_cast<const QAbstractButton*>(w); box && box->isCheckable())
            values << QString::number(box->isChecked());
    }
    return values;
}

void Tfrm_base::reject()
{
    // A window that was never shown, or shows exactly the snapshot, closes without asking.
    if (!isVisible() || shownValues() == m_savedValues)
        return QDialog::reject();
    // 保存 runs save(), which closes the window only when saving succeeds.
    CloseAskingToSave(this, [this] { save(); });
}

void Tfrm_base::updateProxyFields()
{
    // Both proxy kinds, index 1 or 2, enable the fields.
    const bool on = m_proxyKind->value() > 0;
    for (QWidget* field : std::as_const(m_proxyFields))
        field->setEnabled(on);
}

void Tfrm_base::fetchUserAgent()
{
    const QString agent = m_probe();
    // An empty probe result leaves the shown user agent and everything else untouched.
    if (agent.isEmpty())
        return;
    m_userAgent->setPlainText(agent);
    // The probe saves at once, writing every other pending edit in the window along with the new
    // agent.
    m_mapper->submit();
    if (!m_model->submitAll()) {
        UiPrompts().message(this, windowTitle(), QStringLiteral("保存失败：") + m_model->lastError().text(),
                            Prompts::Icon::Critical);
        return;
    }
    // Re-reads the controls and retakes the snapshot, since nothing is unsaved after this save.
    showRow();
    m_savedValues = shownValues(); // the probe's save wrote every edit with it
}

void Tfrm_base::save()
{
    // Controls go to the model first; without this submitAll would write only what the model
    // already held.
    m_mapper->submit();
    // On a refusal the window stays open and the edits stay pending in the model.
    if (!m_model->submitAll()) {
        UiPrompts().message(this, windowTitle(), m_model->lastError().text(), Prompts::Icon::Critical);
        return;
    }
    // Re-reading shows what the database actually stored.
    m_model->select();
    showRow();
    m_savedValues = shownValues();
    // The program's settings take the saved row before the ini and run state are updated.
    LoadBaseSettings(m_db, m_settings);

    IniFile ini(m_settings.iniPath);
    for (const auto& [key, box] :
         {std::pair{QStringLiteral("accerr"), m_accerr}, std::pair{QStringLiteral("reboot"), m_reboot}}) {
        QString error;
        // An ini write failure is logged but does not stop the save.
        if (!ini.writeInteger(QStringLiteral("base"), key, box->value(), &error))
            LogLine(Pane::Info, QStringLiteral("警告：") + error, LogColour::Red);
    }
    // Without a run state the new limits are only stored in the ini.
    if (m_runState) {
        m_runState->restartFailedAccesses = m_accerr->value();
        m_runState->restartHours = m_reboot->value();
    }

    // A failure to set start at logon is reported, but the window still closes as saved.
    if (!SetStartAtLogon(m_programPath, m_loginRun->isChecked()))
        Inform(this, QStringLiteral("当前设置需要管理员权限才能应用，请以管理员身份重新运行本程序"));
    accept();
}

void Tfrm_base::done(int result)
{
    // Discards edits still held by the manual-submit model; a failed save() leaves such edits.
    if (result != QDialog::Accepted)
        m_model->revertAll();
    // However the window closes, the run continues with what the database holds.
    LoadBaseSettings(m_db, m_settings);
    QDialog::done(result);
}

} // namespace mossgrove
