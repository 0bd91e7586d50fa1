#pragma once

#include "config/editorframe.h"

#include <QDialog>
#include <QSqlDatabase>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDataWidgetMapper;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSqlTableModel;
class QTabWidget;

namespace mossgrove {

class GroupTree;
class PostParamGrid;
struct PostParamNames;
class RadioValueGroup;
class ValueCombo;
struct ProgramSettings;

// What the publishing rule editor needs from the program around it.
struct PostEditorContext
{
    QSqlDatabase db;
    ProgramSettings* settings = nullptr; // recpost: the rule selected on opening
    // Reads the main window's article grid again after the window closed.
    std::function<void()> reopenWorkQuery;
};

// The publishing rule editor: the rule groups and rules on the left, the selected rule's
// columns in six tabs on the right. Field edits collect in a table model and are written
// by "应用", "确定" and on closing; the parameter grid is a copy of paralistvalue that
// its own "保存" writes into the model.
class TFrm_pz_post : public EditorFrame
{
    Q_OBJECT
public:
    explicit TFrm_pz_post(PostEditorContext context, QWidget* parent = nullptr);
    ~TFrm_pz_post() override;

    // Reads the rules; on failure says so and returns false (do not show it).
    bool initialise();

    QSqlTableModel* ruleModel() const { return m_model; }
    // The rule selected when the window closed (empty when a group was selected).
    QString selectedRuleId() const { return m_closedOn; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildBasicTab();
    QWidget* buildParamsTab();
    QWidget* buildAccountsTab();
    QWidget* buildTranslationTab();
    QWidget* buildFtpTab();
    QWidget* buildWebTab();
    QPushButton* helpButton(QWidget* parent, const char* name, const QString& title, const QString& text);
    void buildTreeActions();
    void bindControls();
    void watchFieldChecks();

    void showRow(const QString& ruleId) override;
    void commitCurrent() override;
    bool hasOwnUnsavedEdits() override;
    QList<std::pair<const char*, QVariant>> newRowDefaults() const override;
    void commitShownExtras(int row) override;
    void showSwitches();
    void enableSwitchFields();
    void showLanguage();
    void enableProxyFields();
    void chooseLanguage(int service);
    bool checkParamName(QLineEdit* field);
    void tidyTransParas();
    bool checkFields();
    bool saveGrid();
    bool apply();
    void finishClosing();
    void exportRule();
    // The import window's text, or the shipped WordPress rule.
    void importRule(bool wordpress = false);
    void exportParams();
    void importParams();
    void getLoginCookies();
    PostParamNames paramNames() const;
    void setColumn(const char* name, const QVariant& value);
    QVariant columnValue(const char* name) const;

    PostEditorContext m_ctx;

    // 基本设置
    QLineEdit* m_urlpost = nullptr;
    QLineEdit* m_urlchk = nullptr;
    QLineEdit* m_urlfile = nullptr;
    ValueCombo* m_codepage = nullptr;
    QCheckBox* m_isubb = nullptr;
    QCheckBox* m_iscrlf = nullptr;
    RadioValueGroup* m_ymupdir = nullptr;
    QSpinBox* m_lenTs = nullptr;
    QSpinBox* m_lenTl = nullptr;
    QSpinBox* m_lenCs = nullptr;
    QSpinBox* m_lenCl = nullptr;
    QCheckBox* m_iscut = nullptr;
    QCheckBox* m_emptybody = nullptr;
    QCheckBox* m_reuseconn = nullptr;
    QCheckBox* m_isreply = nullptr;
    QLineEdit* m_urlreply = nullptr;
    QLineEdit* m_replyfield = nullptr;
    // 发布项
    QLineEdit* m_ptitle = nullptr;
    QLineEdit* m_pcontent = nullptr;
    QLineEdit* m_puser = nullptr;
    QLineEdit* m_ppsw = nullptr;
    QLineEdit* m_psurl = nullptr;
    QLineEdit* m_pfiles = nullptr;
    PostParamGrid* m_grid = nullptr;
    // 账号密码
    QPlainTextEdit* m_userlist = nullptr;
    QCheckBox* m_accountmod = nullptr;
    // 语言翻译
    RadioValueGroup* m_transmod = nullptr;
    ValueCombo* m_languages[3] = {}; // per service: Google, Youdao, local
    QPlainTextEdit* m_transparas = nullptr;
    // 文件上传
    QCheckBox* m_ftp = nullptr;
    QLineEdit* m_ftpserver = nullptr;
    QSpinBox* m_ftpport = nullptr;
    QLineEdit* m_ftpuser = nullptr;
    QLineEdit* m_ftppsw = nullptr;
    QLineEdit* m_pathfile = nullptr;
    QSpinBox* m_ftpdelay = nullptr;
    RadioValueGroup* m_ftppasv = nullptr;
    ValueCombo* m_ftpisproxy = nullptr;
    QLineEdit* m_proxyurl = nullptr;
    QSpinBox* m_proxyport = nullptr;
    QLineEdit* m_proxyuser = nullptr;
    QLineEdit* m_proxypwd = nullptr;
    // 模拟Web发布
    QCheckBox* m_isloginpost = nullptr;
    QLineEdit* m_postaddurl = nullptr;
    QPushButton* m_getcookies = nullptr;
    QPlainTextEdit* m_postcookies = nullptr;
    QLineEdit* m_postokcode = nullptr;
    QLineEdit* m_postreferer = nullptr;

    QString m_ruleId; // the rule shown, empty when a group is selected
    int m_row = -1;   // its row in the model
    bool m_finished = false;
    bool m_refusing = false; // a refused name is being reported
    QString m_closedOn;
};

} // namespace mossgrove
