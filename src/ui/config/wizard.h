#pragma once

#include "base/runstate.h"
#include "config/ruleproposer.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;

namespace mossgrove {

struct CollectionEditorContext;
struct ProgramSettings;

namespace wizard {
class PageCanvas;
}

// What the rule wizard works with.
struct RuleWizardContext
{
    QSqlDatabase db;
    ProgramSettings* settings = nullptr;
    QString programFolder;
    wizard::RuleProposer* proposer = nullptr; // the installed one when null
    // Opens the saved rule in the collection editor, once the wizard has closed.
    std::function<void(int ruleId)> openRule;
    // A plan was written (the main window shows it in its plan tree).
    std::function<void()> planAdded;
};

// "新建规则向导": from a list address to a collection rule. The list page is shown with
// the entries the proposed rule collects outlined; a click on an entry it missed or on
// one it should leave out derives the rule again. Then a sample article is shown with
// its data items outlined, corrected the same way, and "完成" stores the rule (and on
// request a plan that runs it).
class RuleWizard : public QDialog
{
    Q_OBJECT
public:
    enum Step
    {
        ListStep,
        ArticleStep,
        SaveStep
    };

    explicit RuleWizard(RuleWizardContext context, QWidget* parent = nullptr);
    ~RuleWizard() override;

    Step step() const { return m_step; }
    wizard::PageCanvas* canvas() const { return m_canvas; }
    int savedRuleId() const { return m_savedRuleId; }
    int savedPlanId() const { return m_savedPlanId; }

    void reject() override;

private:
    void buildTop(QWidget* owner, QVBoxLayout* layout);
    QWidget* buildListPanel();
    QWidget* buildArticlePanel();
    QWidget* buildSavePanel();
    void goTo(Step step);
    void updateButtons();

    // Fetches a page with the engine, as the step tests fetch one: the person's login
    // cookies apply. Says why when it fails, if tell (and the person did not stop it).
    struct Fetched
    {
        QString url;
        QString page;
    };
    std::optional<Fetched> fetch(const QString& url, bool tell = true);
    void setBusy(bool busy, const QString& status = {});

    // List step
    void analyse();
    void askLoginCookies();
    void fillCookies(const QString& cookies, const QString& url);
    void chooseCandidate(int index);
    void onLinkClicked(const QString& href, const QString& absolute);
    void showList();
    bool listed(const QString& href, const QString& absolute) const;
    void verify(std::vector<wizard::ListProposal>& proposals);

    // Article step
    bool prepareSamples();
    void showSample(int index);
    void showItems();
    void onElementClicked(const QString& text);

    // Save step
    void loadPublishingRules();
    void finish();

    RuleWizardContext m_ctx;
    wizard::RuleProposer* m_proposer = nullptr;
    RunState m_run; // the wizard's own run flags: 取消 stops a fetch through them
    Step m_step = ListStep;
    bool m_busy = false;
    bool m_stopped = false; // the person stopped the fetch under way

    QString m_cookiesFilled; // the cookies the wizard put in the field, and for which host
    QString m_cookiesHost;
    QString m_listUrl; // the list page's address after redirects
    QString m_listPage;
    QString m_secondUrl; // the list's next page, where the proposals are checked again
    QString m_secondPage;
    std::vector<wizard::ListProposal> m_candidates;
    wizard::ListProposal m_list;
    QStringList m_mustHave;
    QStringList m_mustNot;

    std::vector<wizard::SamplePage> m_samples;
    QStringList m_samplesOf; // the article addresses the samples were fetched for
    wizard::ArticleProposal m_article;
    int m_sampleIndex = 0;

    int m_savedRuleId = 0;
    int m_savedPlanId = 0;

    QLabel* m_stepTitle = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_cookies = nullptr;
    QPushButton* m_analyse = nullptr;
    QPushButton* m_login = nullptr;
    wizard::PageCanvas* m_canvas = nullptr;
    QStackedWidget* m_panels = nullptr;
    QComboBox* m_candidateBox = nullptr;
    QPlainTextEdit* m_rlList = nullptr;
    QPlainTextEdit* m_rlTitle = nullptr;
    QPlainTextEdit* m_urlFile = nullptr;
    QTreeWidget* m_entries = nullptr;
    QLabel* m_listSummary = nullptr;
    QComboBox* m_sampleBox = nullptr;
    QComboBox* m_itemBox = nullptr;
    QTreeWidget* m_items = nullptr;
    QLabel* m_articleSummary = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_makePlan = nullptr;
    QComboBox* m_postRule = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Opens the wizard modally; after "完成" opens the saved rule through context.openRule.
// The saved rule's id, 0 when none was saved.
int RunRuleWizard(QWidget* parent, RuleWizardContext context);
// The wizard from the main window's menu: the saved rule then opens in the collection
// editor as the editor's selected rule.
void OpenRuleWizardThenEditor(QWidget* parent, const CollectionEditorContext& editor,
                              std::function<void()> planAdded = {});

} // namespace mossgrove
