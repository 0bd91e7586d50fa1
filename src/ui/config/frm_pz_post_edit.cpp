// The publishing rule editor's behaviour: showing a rule, the switches and field checks,
// saving the parameter grid and the rule, and closing.
#include "config/certificatechoice.h"
#include "config/frm_pz_post.h"
#include "config/frm_pz_post_fields.h"
#include "config/frm_pz_post_grid.h"
#include "config/grouptree.h"
#include "config/prompts.h"
#include "config/rowwidgets.h"
#include "config/savechecks.h"
#include "storage/database.h"
#include "storage/grouprows.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDataWidgetMapper>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlTableModel>

namespace mossgrove {

// Must run after the constructor and before showing: it selects the rule table, maps the controls
// and loads the tree; a failed select is reported once and returns false with nothing mapped.
bool TFrm_pz_post::initialise()
{
    m_model->setTable(QStringLiteral("rule_post"));
    if (!m_model->select()) {
        Inform(this, QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
        return false;
    }
    // Each control is paired with the rule_post column it edits; map binds every pair, and
    // bindColumns follows once all are mapped.
    const std::pair<QWidget*, const char*> mappings[] = {
        {m_urlpost, "URLpost"},
        {m_urlchk, "URLchk"},
        {m_urlfile, "URLfile"},
        {m_codepage, "codepage"},
        {m_isubb, "isubb"},
        {m_iscrlf, "iscrlf"},
        {m_ymupdir, "ymupdir"},
        {m_lenTs, "Len_t_s"},
        {m_lenTl, "Len_t_l"},
        {m_lenCs, "Len_c_s"},
        {m_lenCl, "len_c_l"},
        {m_iscut, "iscut"},
        {m_emptybody, "emptybody"},
        {m_reuseconn, "reuseconn"},
        {m_isreply, "isreply"},
        {m_urlreply, "URLreply"},
        {m_replyfield, "replyfield"},
        {m_ptitle, "ptitle"},
        {m_pcontent, "pcontent"},
        {m_puser, "puser"},
        {m_ppsw, "ppsw"},
        {m_psurl, "psurl"},
        {m_pfiles, "pfiles"},
        {m_userlist, "userlist"},
        {m_accountmod, "accountmod"},
        {m_transmod, "transmod"},
        {m_transparas, "TransParas"},
        {m_ftp, "FTP"},
        {m_ftpserver, "FTPserver"},
        {m_ftpport, "FTPport"},
        {m_ftpuser, "FTPuser"},
        {m_ftppsw, "FTPpsw"},
        {m_pathfile, "pathfile"},
        {m_ftpdelay, "ftpdelay"},
        {m_ftppasv, "FTPpasv"},
        {m_ftpisproxy, "ftpisproxy"},
        {m_proxyurl, "ftpproxyURL"},
        {m_proxyport, "ftpproxyport"},
        {m_proxyuser, "ftpproxyuser"},
        {m_proxypwd, "ftpproxypwd"},
        {m_isloginpost, "isloginpost"},
        {m_postaddurl, "postaddurl"},
        {m_postcookies, "postcookies"},
        {m_postokcode, "postokcode"},
        {m_postreferer, "postreferer"},
    };
    for (const auto& [control, name] : mappings)
        map(control, name);
    bindColumns();
    // The target's certificate, as the last row of the basic tab.
    auto* basic = qobject_cast<QGridLayout*>(m_urlfile->parentWidget()->layout());
    AddCertificateChoice(basic, 8, m_mapper, column("certmode"), column("certpin"), [this] {
        if (!m_showing)
            markChanged();
    });
    // How the target is connected to, below its certificate.
    if (basic) {
        basic->addWidget(m_reuseconn, 9, 1, 1, basic->columnCount() - 1);
        basic->setRowStretch(9, 0);
        basic->setRowStretch(10, 1);
    }

    connect(m_tree, &GroupTree::rowSelected, this, &TFrm_pz_post::showRow);
    // A reload rebuilds the model's rows, so the shown rule is committed first and its row number
    // dropped.
    connect(m_tree, &GroupTree::aboutToReload, this, [this] {
        commitCurrent();
        m_row = -1; // the model is read again; the row is found anew
    });
    connect(m_tree, &GroupTree::rowAdded, this, [this] { markChanged(); });
    // Renaming the shown rule in the tree updates the name above the tabs.
    connect(m_tree, &GroupTree::rowChanged, this, [this](const QString& id) {
        if (id == m_ruleId)
            m_name->setText(columnValue("name").toString());
        markChanged();
    });
    // Forgets a deleted rule that was shown, so commitCurrent and setColumn no longer touch its
    // row.
    connect(m_tree, &GroupTree::rowDeleted, this, [this](const QString& id) {
        if (id == m_ruleId) {
            m_ruleId.clear();
            m_row = -1;
        }
        markChanged();
    });
    // Selects the last used rule by its id as text, or id 0 without settings; apply is then
    // disabled, whatever the load did.
    m_tree->load(QString::number(m_ctx.settings ? m_ctx.settings->base.recpost : 0));
    m_apply->setEnabled(false);
    return true;
}

void TFrm_pz_post::bindControls()
{
    // The mapped fields are watched by the frame; these switches do more than mark it.
    // The two ways of publishing exclude each other: ticking one unticks the other.
    connect(m_isreply, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        if (on)
            m_isloginpost->setChecked(false);
        enableSwitchFields();
        markChanged();
    });
    connect(m_isloginpost, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        if (on)
            m_isreply->setChecked(false);
        enableSwitchFields();
        markChanged();
    });
    // The proxy fields follow the combo even while a rule is shown, but only a person's choice
    // marks the rule changed.
    connect(m_ftpisproxy, &QComboBox::currentIndexChanged, this, [this] {
        enableProxyFields();
        if (!m_showing)
            markChanged();
    });
    connect(m_transmod, &RadioValueGroup::valueChanged, this, [this] {
        showLanguage();
        if (!m_showing)
            markChanged();
    });
    // activated fires only on a person's choice, so showLanguage setting the index never writes
    // TransLang.
    for (int s = 0; s < 3; ++s)
        connect(m_languages[s], &QComboBox::activated, this, [this, s] { chooseLanguage(s); });

    connect(m_grid, &PostParamGrid::changed, this, &TFrm_pz_post::markChanged);
    // A successful save moves the focus to apply; a failed one leaves the grid as it is.
    connect(m_grid, &PostParamGrid::saveRequested, this, [this] {
        if (saveGrid()) {
            markChanged();
            m_apply->setFocus();
        }
    });
    connect(m_grid, &PostParamGrid::exportRequested, this, &TFrm_pz_post::exportParams);
    connect(m_grid, &PostParamGrid::importRequested, this, &TFrm_pz_post::importParams);
    connect(m_getcookies, &QPushButton::clicked, this, &TFrm_pz_post::getLoginCookies);
}

void TFrm_pz_post::watchFieldChecks()
{
    // Each name is checked when editing finishes, except while a rule is being shown.
    for (QLineEdit* field : {m_ptitle, m_pcontent, m_puser, m_psurl, m_pfiles, m_replyfield})
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            if (!m_showing)
                checkParamName(field);
        });
    connect(m_ftpserver, &QLineEdit::editingFinished, this, [this] {
        // People paste the server with its scheme; the client wants the host alone.
        QString host = m_ftpserver->text();
        host.remove(QStringLiteral("ftp://"), Qt::CaseInsensitive);
        host.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
        if (host != m_ftpserver->text()) {
            m_ftpserver->setText(host);
            markChanged();
        }
    });
    connect(m_postreferer, &QLineEdit::editingFinished, this, [this] {
        const QString trimmed = m_postreferer->text().trimmed();
        if (trimmed != m_postreferer->text()) {
            m_postreferer->setText(trimmed);
            markChanged();
        }
    });
    m_transparas->installEventFilter(this);
}

bool TFrm_pz_post::eventFilter(QObject* watched, QEvent* event)
{
    // Passing the event on afterwards lets the memo still handle its own focus-out.
    if (watched == m_transparas && event->type() == QEvent::FocusOut && !m_showing)
        tidyTransParas();
    return QDialog::eventFilter(watched, event);
}

QVariant TFrm_pz_post::columnValue(const char* name) const
{
    // With no rule shown this gives a null QVariant, and setColumn below then does nothing.
    return m_row < 0 ? QVariant() : m_model->data(m_model->index(m_row, column(name)), Qt::EditRole);
}

void TFrm_pz_post::setColumn(const char* name, const QVariant& value)
{
    if (m_row >= 0)
        m_model->setData(m_model->index(m_row, column(name)), value);
}

PostParamNames TFrm_pz_post::paramNames() const
{
    return {m_ptitle->text(), m_pcontent->text(), m_puser->text(),
            m_ppsw->text(),   m_psurl->text(),    m_pfiles->text()};
}

QList<std::pair<const char*, QVariant>> TFrm_pz_post::newRowDefaults() const
{
    // Titles of 1 to 200 characters; bodies up to 200,000 characters, so that a long
    // article is not refused by a range nobody chose.
    return {{"Len_t_s", 1}, {"Len_t_l", 200}, {"Len_c_s", 1}, {"len_c_l", 200000}};
}

void TFrm_pz_post::commitShownExtras(int /*row*/)
{
    // The language the translation tab shows for its service.
    if (columnValue("TransLang").isNull())
        setColumn("TransLang", m_languages[qBound(0, m_transmod->value(), 2)]->value());
}

bool TFrm_pz_post::hasOwnUnsavedEdits()
{
    // Edits still in the parameter grid are not in the model yet, so they are reported here.
    return m_grid->unsaved();
}

void TFrm_pz_post::showRow(const QString& ruleId)
{
    // The previous rule's controls go into the model before the mapper moves to another row.
    commitCurrent();
    m_showing = true;
    m_ruleId = ruleId;
    m_row = m_tree->modelRow(ruleId);
    // A group or an unknown id gives row -1: the id is cleared, the details disabled and the grid
    // emptied.
    if (m_row < 0)
        m_ruleId.clear();
    m_details->setEnabled(m_row >= 0);
    if (m_row >= 0) {
        m_mapper->setCurrentIndex(m_row);
        m_name->setText(columnValue("name").toString());
        m_grid->load(columnValue("paralistvalue").toString());
    } else {
        m_name->clear();
        m_grid->load({});
    }
    // These run before m_showing is cleared, so the switch handlers they trigger do not mark the
    // rule changed.
    showSwitches();
    enableProxyFields();
    showLanguage();
    m_showing = false;
}

void TFrm_pz_post::showSwitches()
{
    // A rule stored with both switches on shows the reply switch only.
    if (m_isreply->isChecked())
        m_isloginpost->setChecked(false);
    enableSwitchFields();
}

void TFrm_pz_post::enableSwitchFields()
{
    const bool login = m_isloginpost->isChecked();
    m_urlreply->setEnabled(m_isreply->isChecked());
    // The four Web-login fields follow the login switch; the reply URL follows the reply switch.
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_postaddurl, m_getcookies, m_postcookies, m_postreferer})
        field->setEnabled(login);
}

void TFrm_pz_post::enableProxyFields()
{
    // Any proxy value above 0 enables all four proxy fields.
    const bool proxy = m_ftpisproxy->value() > 0;
    for (QWidget* field : std::initializer_list<QWidget*>{m_proxyurl, m_proxyport, m_proxyuser, m_proxypwd})
        field->setEnabled(proxy);
}

void TFrm_pz_post::showLanguage()
{
    const int service = qBound(0, m_transmod->value(), 2);
    const int stored = ReadInt(columnValue("TransLang"), 0);
    for (int s = 0; s < 3; ++s) {
        // A language the service does not offer shows no entry.
        m_languages[s]->setCurrentIndex(m_languages[s]->findData(stored));
        // Only the chosen service's combo is visible; a transmod of 1 shows the second combo.
        m_languages[s]->setVisible(s == service);
    }
}

void TFrm_pz_post::chooseLanguage(int service)
{
    const int chosen = m_languages[service]->value();
    const QVariant stored = columnValue("TransLang");
    // Writes only a real change, or when nothing was stored yet.
    if (stored.isNull() || ReadInt(stored, 0) != chosen) {
        setColumn("TransLang", chosen);
        markChanged();
    }
}

void TFrm_pz_post::commitCurrent()
{
    // Nothing is submitted while a group is selected.
    if (m_row >= 0 && !m_ruleId.isEmpty())
        m_mapper->submit();
}

bool TFrm_pz_post::checkParamName(QLineEdit* field)
{
    // The names travel inside the named blocks and the form body.
    if (!HoldsAnyOf(field->text(), QStringLiteral("<>=/@%'")))
        return true;
    // The message takes the focus from the field, which may report being left again.
    if (m_refusing)
        return false;
    m_refusing = true;
    Inform(this, QStringLiteral("名称不能含有“< > = / @ % ' ”等符号"));
    m_refusing = false;
    // The offending name is cleared and the field refocused; clearing changes the rule, hence
    // markChanged.
    field->clear();
    field->setFocus();
    markChanged();
    return false;
}

void TFrm_pz_post::tidyTransParas()
{
    QStringList names;
    // For example " en ", a blank line and " fr" become "en" and "fr" on two lines; text that is
    // already tidy is not set again.
    for (const QString& line : m_transparas->toPlainText().split(u'\n')) {
        if (!line.trimmed().isEmpty())
            names << line.trimmed();
    }
    const QString tidy = names.join(u'\n');
    if (tidy != m_transparas->toPlainText())
        m_transparas->setPlainText(tidy);
}

bool TFrm_pz_post::checkFields()
{
    // Tidied first, so the committed TransParas carries no blank or padded lines.
    tidyTransParas();
    for (QLineEdit* field : {m_ptitle, m_pcontent, m_puser, m_psurl, m_pfiles}) {
        if (!checkParamName(field))
            return false;
    }
    // This only warns; checkFields returns true regardless.
    WarnAboutCheckUrl(this, m_urlchk);
    return true;
}

bool TFrm_pz_post::saveGrid()
{
    if (m_row < 0)
        return true;
    // check returns nothing when the grid fails against the current names, leaving both the model
    // and the grid untouched.
    const std::optional<PostParamColumns> stored = m_grid->check(paramNames());
    if (!stored)
        return false;
    // Each column is set only when it differs, then the grid is marked saved.
    if (columnValue("paralist").toString() != stored->paralist)
        setColumn("paralist", stored->paralist);
    if (columnValue("paralistvalue").toString() != stored->paralistvalue)
        setColumn("paralistvalue", stored->paralistvalue);
    m_grid->markSaved();
    return true;
}

bool TFrm_pz_post::apply()
{
    // A grid or a name that fails its check keeps everything unwritten, so the person
    // can mend it without losing the rest.
    if (m_grid->unsaved() && !saveGrid())
        return false;
    // The order is fixed: the grid goes into the model, the names are checked, the controls are
    // committed, and then the row is written.
    if (!checkFields())
        return false;
    commitCurrent();
    return submitShown(m_ruleId, m_row);
}

void TFrm_pz_post::done(int result)
{
    // Once finishing has run, later calls close directly without checking or writing again.
    if (m_finished)
        return QDialog::done(result);
    // Accepting mirrors apply; any failure returns without calling QDialog::done, so the window
    // stays open for mending.
    if (result == QDialog::Accepted) {
        if (m_grid->unsaved() && !saveGrid())
            return;
        if (!checkFields())
            return;
        commitCurrent();
        if (!submitShown(m_ruleId, m_row))
            return;
    } else {
        m_model->revertAll(); // 放弃: none of the edits is written
    }
    m_finished = true;
    finishClosing();
    QDialog::done(result);
}

void TFrm_pz_post::finishClosing()
{
    // Empty when a group is selected; recpost then keeps its earlier value but is saved either
    // way.
    m_closedOn = m_tree->selectedRowId();
    if (m_ctx.settings) {
        if (!m_closedOn.isEmpty())
            m_ctx.settings->base.recpost = m_closedOn.toInt();
        SaveLastSelectedRow(m_ctx.db, GroupKind::Post, m_ctx.settings->base.recpost);
    }
    // The main window rereads its article grid after the rules may have changed.
    if (m_ctx.reopenWorkQuery)
        m_ctx.reopenWorkQuery();
}

} // namespace mossgrove
