// The rule wizard driven by objectName on a loopback site, with a proposer double and a
// canvas double: a click in the page is what the page's listener reports to the canvas.
#include "config/frm_info.h"
#include "config/frm_pz_cj.h"
#include "config/ruleproposer.h"
#include "config/wizard.h"
#include "config/wizardcanvas.h"
#include "main/frm_work.h"
#include "main/logpane.h"
#include "run/session.h"
#include "storage/newplan.h"
#include "support/loopbackserver.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"
#include "ui/windowdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::wizard;

namespace {

// Without the session cookie the page is only a login form, with no list and no link to
// list_2.htm, so nothing can be proposed and no second page is found. With the cookie it has three
// article links in the news list, one navigation link and the link to the second page.
QByteArray listPage(bool loggedIn)
{
    if (!loggedIn)
        return "<html><body><form action=\"/login\"><input name=\"user\"></form></body></html>";
    return "<html><head><meta charset=\"utf-8\"><title>新闻列表</title></head><body>"
           "<div class=\"nav\"><a href=\"/index.htm\">首页</a></div>"
           "<ul class=\"news\"><li><a href=\"art/1.htm\">第一篇</a></li>"
           "<li><a href=\"art/2.htm\">第二篇</a></li><li><a href=\"art/3.htm\">第三篇</a></li></ul>"
           "<div class=\"pages\"><a href=\"list_2.htm\">2</a></div></body></html>";
}

// Each part of the page carries n, so proposeItems and correctItem can tell the samples apart; for
// n = 2 the heading is 文章2, the by-line 作者2 and the body 正文2.
QByteArray article(int n)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h1>文章%1</h1>"
                          "<div class=\"by\">作者%1</div><div id=\"c\">正文%1</div></body></html>")
        .arg(n)
        .toUtf8();
}

// Returns capture group 1 of the first match, or an empty string when the pattern does not match,
// because a failed match captures nothing.
QString firstMatch(const QString& page, const QString& pattern)
{
    return QRegularExpression(pattern).match(page).captured(1);
}

// Proposes from the pages it is given as the engine would, in miniature, and records what
// it was asked.
class FakeProposer : public RuleProposer
{
public:
    // Set by each proposeLists call; correctList expects every correction to arrive for this same
    // URL.
    QString listUrl;      // the absolute form the proposals give their links in
    // Seeded in the fixture with art/1.htm and art/2.htm; a test appends art/3.htm to make the
    // first proposal take three entries.
    QStringList proposed; // the links the first proposal finds
    // The page given to the last proposeLists call; it stays empty when no fetch reached the
    // proposer.
    QString lastPage;
    // The mustHave and mustNot lists of one correctList call, kept in call order.
    struct Correction
    {
        QStringList mustHave, mustNot;
    };
    // Only the last entry gives the current clicks, because each call carries all the clicks made
    // so far.
    std::vector<Correction> listCorrections;
    // The pages given to the last proposeItems call; correctItem expects the same number.
    std::vector<SamplePage> samples;
    // One correctItem call: the item name, the index of the sample clicked in, and the clicked
    // text.
    struct ItemCorrection
    {
        QString item;
        int sample;
        QString text;
    };
    std::vector<ItemCorrection> itemCorrections;
    // One verifyOnSecondPage call: the second page's HTML and URL, and how many proposals were
    // passed with it.
    struct Verification
    {
        QString page, url;
        size_t proposals;
    };
    std::vector<Verification> verifications;
    // Every request passed to save is kept here, refused ones included.
    std::vector<SaveRequest> saves;
    // When unset, save answers with id 0 and the message "no store", which the wizard must treat
    // as a refused save.
    std::function<SaveResult(const SaveRequest&)> saveAs;

    // For example, "art/1.htm" against the list at the loopback site's /list.htm becomes that
    // site's /art/1.htm; an absolute link such as "/index.htm" keeps its path.
    QString absolute(const QString& link) const { return QUrl(listUrl).resolved(QUrl(link)).toString(); }

    // Builds one proposal with a fixed title template; links and titles stay in the order given,
    // and each title is the link prefixed with 标题.
    ListProposal proposal(const QStringList& links, const QString& rule) const
    {
        ListProposal p;
        p.list = rule;
        p.listTitle = QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>");
        for (const QString& l : links) {
            p.links << absolute(l);
            p.titles << QStringLiteral("标题") + l;
        }
        return p;
    }
    // Always gives two proposals, whatever the page: the news list built from proposed, then the
    // navigation list holding only /index.htm.
    std::vector<ListProposal> proposeLists(const QString& page, const QString& url) override
    {
        lastPage = page;
        listUrl = url;
        return {
            proposal(proposed, QStringLiteral("<ul class=\"news\"><%content%></ul>")),
            proposal({QStringLiteral("/index.htm")}, QStringLiteral("<div class=\"nav\"><%content%></div>"))};
    }
    // The second page is found only when the page links list_2.htm, so the login form yields an
    // empty URL and no second fetch.
    QString nextListPage(const QString& page, const QString& url) override
    {
        return page.contains(QStringLiteral("list_2.htm"))
                   ? QUrl(url).resolved(QUrl(QStringLiteral("list_2.htm"))).toString()
                   : QString();
    }
    // A proposal counts as verified only when the second page has the news list and its own rule
    // is a news rule, so the navigation proposal always fails here.
    void verifyOnSecondPage(std::vector<ListProposal>& proposals, const QString& page,
                            const QString& url) override
    {
        verifications.push_back({page, url, proposals.size()});
        for (ListProposal& p : proposals)
            p.verifiedOnSecondPage =
                page.contains(QStringLiteral("class=\"news\"")) && p.list.contains(QStringLiteral("news"));
    }
    // Starts again from proposed, not from the previous correction, so the result depends only on
    // the lists passed in this call.
    ListProposal correctList(const QString& page, const QString& url, const QStringList& mustHave,
                             const QStringList& mustNot) override
    {
        EXPECT_EQ(page, lastPage);
        EXPECT_EQ(url, listUrl);
        listCorrections.push_back({mustHave, mustNot});
        // The clicked links are added first and the left-out links removed afterwards, so a link
        // named in both lists ends up out.
        QStringList links = proposed;
        for (const QString& l : mustHave) {
            // "/index.htm" stands for a link no rule can take in beside the others.
            if (!links.contains(l) && l != QLatin1String("/index.htm"))
                links << l;
        }
        for (const QString& l : mustNot)
            links.removeAll(l);
        // The rule text records the clicks, for example "news corrected +art/3.htm -" when
        // art/3.htm must be in and nothing must be out; tests compare the shown and saved rule
        // with it.
        return proposal(
            links, QStringLiteral("news corrected +%1 -%2").arg(mustHave.join(u','), mustNot.join(u',')));
    }
    // Two items are proposed, with one value per sample in sample order: the title, with a heading
    // rule, and the body, with an empty rule and its flag set.
    ArticleProposal proposeItems(const std::vector<SamplePage>& pages) override
    {
        samples = pages;
        ArticleProposal a;
        ItemProposal title{QStringLiteral("标题"), QStringLiteral("<h1><%content%></h1>"), false, {}};
        ItemProposal body{QStringLiteral("正文"), QString(), true, {}};
        // The body value is wrapped in <p> so a test can see whether the canvas marks the text as
        // shown on the page rather than the raw markup.
        for (const SamplePage& s : pages) {
            title.values << firstMatch(s.page, QStringLiteral("<h1>(.*?)</h1>"));
            body.values << QStringLiteral("<p>") +
                               firstMatch(s.page, QStringLiteral("<div id=\"c\">(.*?)</div>")) +
                               QStringLiteral("</p>");
        }
        a.items = {title, body};
        return a;
    }
    // Whatever was clicked, the answer is the by-line rule, with one value per sample taken from
    // each page's by-line.
    ItemProposal correctItem(const std::vector<SamplePage>& pages, const QString& item, int sample,
                             const QString& text) override
    {
        EXPECT_EQ(pages.size(), samples.size());
        itemCorrections.push_back({item, sample, text});
        ItemProposal p{item, QStringLiteral("<div class=\"by\"><%content%></div>"), false, {}};
        for (const SamplePage& s : pages)
            p.values << firstMatch(s.page, QStringLiteral("<div class=\"by\">(.*?)</div>"));
        return p;
    }
    // Records the request, then answers through saveAs if one is set, otherwise with the refusal.
    SaveResult save(const QSqlDatabase&, const SaveRequest& request) override
    {
        saves.push_back(request);
        return saveAs ? saveAs(request) : SaveResult{0, QStringLiteral("no store")};
    }
};

// Records what the wizard shows; the test reports clicks through the canvas's own calls.
class FakeCanvas : public PageCanvas
{
public:
    using PageCanvas::PageCanvas;
    // The last page shown and its address.
    QString html, url;
    // The hrefs of the last markLinks call.
    QStringList links;
    QList<TextMark> marks;
    // Either "links" or "texts" after a mark; showPage clears it, so a page shown with no marks
    // reads empty.
    QString mode;
    void showPage(const QString& h, const QString& u) override
    {
        html = h;
        url = u;
        mode.clear();
    }
    void markLinks(const QStringList& hrefs) override
    {
        mode = QStringLiteral("links");
        links = hrefs;
    }
    void markTexts(const QList<TextMark>& m) override
    {
        mode = QStringLiteral("texts");
        marks = m;
    }
    // The login browser's cookies by host.
    QHash<QString, QString> profile;
    QString cookiesFor(const QString& u) const override
    {
        return profile.value(QUrl::fromUserInput(u).host());
    }
    // The text of the first mark for the item, or an empty string when the item has none.
    QString marked(const QString& item) const
    {
        for (const TextMark& m : marks) {
            if (m.item == item)
                return m.text;
        }
        return {};
    }
};

// Each test gets a loopback site, a test folder, scripted prompts and a shown wizard wired to the
// proposer double.
class WizardTest : public ::testing::Test
{
public:
    WizardTest()
    {
        // Proxy settings from the environment are cleared so the wizard's fetches go straight to
        // the loopback server.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        // The list is behind a login: only the session cookie gets it.
        server.route("/list.htm", [](const test::HttpRequest& r) {
            test::HttpResponse response;
            // The list page is chosen by whether any Cookie header contains sid=s1; requests
            // without it get the login form.
            response.body = listPage(r.header("Cookie").contains("sid=s1"));
            response.contentType = "text/html; charset=utf-8";
            return response;
        });
        // The second page holds one news entry, art/4.htm, and no link to a further page, so
        // nextListPage stops there.
        server.fixture("/list_2.htm", "<ul class=\"news\"><li><a href=\"art/4.htm\">第四篇</a></li></ul>",
                       "text/html; charset=utf-8");
        for (int n = 1; n <= 2; ++n)
            server.fixture("/art/" + QByteArray::number(n) + ".htm", article(n), "text/html; charset=utf-8");
        // The third article is gone: the samples are made of the other two.
        server.fixture("/art/3.htm", test::HttpResponse{404, QByteArray(), "text/html", {}});
        proposer.proposed = {QStringLiteral("art/1.htm"), QStringLiteral("art/2.htm")};
        // The factory has to be installed before the wizard is built, so that canvas() can cast
        // the wizard's canvas to FakeCanvas.
        InstallPageCanvasFactory([](QWidget* parent) { return new FakeCanvas(parent); });
        test::LoadFolderSettings(folder, settings);
        settings.base.trymax = 1;
        RuleWizardContext context;
        context.db = folder.db();
        context.settings = &settings;
        context.programFolder = folder.path();
        context.proposer = &proposer;
        // plansAdded counts each plan the wizard reports through this callback.
        context.planAdded = [this] { ++plansAdded; };
        wizard = std::make_unique<RuleWizard>(context);
        wizard->show();
    }
    ~WizardTest() override
    {
        // The wizard goes first, while the factory that made its canvas is still installed.
        wizard.reset();
        InstallPageCanvasFactory({});
    }

    // Finds the control by objectName inside the wizard.
    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(wizard.get(), name);
    }
    void click(const char* name) const { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    // Valid only while the factory installed in the constructor made the canvas.
    FakeCanvas* canvas() const { return static_cast<FakeCanvas*>(wizard->canvas()); }
    QString url(const char* path) const { return QString::fromUtf8(server.url(path)); }
    // The link column of each top-level row of the entry tree, in the tree's order.
    QStringList entries() const
    {
        QStringList links;
        auto* tree = control<QTreeWidget>("wizardEntries");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            links << tree->topLevelItem(i)->text(1);
        return links;
    }
    QStringList absolute(std::initializer_list<const char*> paths) const
    {
        QStringList links;
        for (const char* p : paths)
            links << url(p);
        return links;
    }
    // The list page analysed with the login cookie.
    void analyse(const QStringList& expected = {})
    {
        // The cookie is typed before the address, so it is already there when the analysis runs.
        control<QLineEdit>("wizardCookies")->setText(QStringLiteral("sid=s1"));
        QTest::keyClicks(control<QLineEdit>("wizardUrl"), url("/list.htm"));
        click("wizardAnalyse");
        // With no expected list given, the two seeded articles are expected; on failure the
        // message lists every prompt shown, which usually explains an empty result.
        ASSERT_EQ(entries(), expected.isEmpty() ? absolute({"/art/1.htm", "/art/2.htm"}) : expected)
            << prompts.shown.join(u'|').toStdString();
    }
    // Searches the item tree's name column and returns that row's rule column.
    QString itemRule(const QString& item) const
    {
        auto* tree = control<QTreeWidget>("wizardItems");
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == item)
                return tree->topLevelItem(i)->text(1);
        }
        // A marker that matches no real rule, so a missing item fails any comparison with a rule.
        return QStringLiteral("<none>");
    }

    test::LoopbackServer server;
    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    FakeProposer proposer;
    std::unique_ptr<RuleWizard> wizard;
    // Counts planAdded calls from the wizard.
    int plansAdded = 0;
};

} // namespace

// Covers the whole analysis: the fetch with cookies, the second-page check, the choice among
// alternatives, and the login form shown when no cookie is given.
TEST_F(WizardTest, TheListPageIsFetchedWithTheLoginCookiesAndItsProposalShown)
{
    ASSERT_TRUE(server.ready());
    analyse();
    // The last request is the second page, fetched for verification, so this shows the cookie goes
    // with that fetch too.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "sid=s1");
    EXPECT_TRUE(proposer.lastPage.contains(QStringLiteral("第三篇")));
    EXPECT_EQ(canvas()->url, url("/list.htm"));
    EXPECT_EQ(canvas()->html, proposer.lastPage);
    // The canvas outlines the links in resolved form, as the proposal lists them.
    EXPECT_EQ(canvas()->links, absolute({"/art/1.htm", "/art/2.htm"}));
    EXPECT_EQ(control<QPlainTextEdit>("wizardRLlist")->toPlainText(),
              QStringLiteral("<ul class=\"news\"><%content%></ul>"));
    // Every proposal was checked on the list's second page; the one that holds there says so.
    ASSERT_EQ(proposer.verifications.size(), 1u);
    EXPECT_EQ(proposer.verifications[0].url, url("/list_2.htm"));
    EXPECT_TRUE(proposer.verifications[0].page.contains(QStringLiteral("第四篇")));
    // Both proposals were verified in a single call.
    EXPECT_EQ(proposer.verifications[0].proposals, 2u);
    EXPECT_TRUE(control<QLabel>("wizardListSummary")->text().contains(QStringLiteral("已在第二页验证")));
    // The alternatives are offered; choosing one shows its entries.
    auto* candidates = control<QComboBox>("wizardCandidates");
    ASSERT_EQ(candidates->count(), 2);
    EXPECT_TRUE(candidates->itemText(0).contains(QStringLiteral("第二页验证通过")));
    EXPECT_FALSE(candidates->itemText(1).contains(QStringLiteral("第二页验证通过")));
    // setCurrentIndex alone does not emit activated, so the signal is sent by hand as a user's
    // choice would send it.
    candidates->setCurrentIndex(1);
    emit candidates->activated(1);
    EXPECT_EQ(entries(), absolute({"/index.htm"}));
    EXPECT_EQ(canvas()->links, absolute({"/index.htm"}));
    EXPECT_TRUE(control<QLabel>("wizardListSummary")->text().contains(QStringLiteral("第二页验证未通过")));

    // Without the cookie the site gives its login form, and nothing is proposed from it.
    control<QLineEdit>("wizardCookies")->clear();
    // Only the list page is fetched this time, because the login form has no link to a second
    // page.
    click("wizardAnalyse");
    EXPECT_TRUE(proposer.lastPage.contains(QStringLiteral("<form")));
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
}

// Covers how clicks correct the proposed list: a missed link is added, a wrong one removed, a
// second click undoes the first, and a click the rule cannot follow is reported.
TEST_F(WizardTest, ClicksInThePageTakeInAMissedEntryAndLeaveOutAWrongOne)
{
    ASSERT_TRUE(server.ready());
    analyse();
    // The page reports links as written in the source and resolved; the proposal lists
    // them resolved, and both forms are recognised.
    canvas()->reportLink(QStringLiteral("art/3.htm"), url("/art/3.htm"));
    // The link clicked in its source form "art/3.htm" is passed on in that form, while the entries
    // show it resolved.
    ASSERT_EQ(proposer.listCorrections.size(), 1u);
    EXPECT_EQ(proposer.listCorrections.back().mustHave, QStringList{QStringLiteral("art/3.htm")});
    EXPECT_TRUE(proposer.listCorrections.back().mustNot.isEmpty());
    EXPECT_EQ(entries(), absolute({"/art/1.htm", "/art/2.htm", "/art/3.htm"}));
    EXPECT_EQ(canvas()->links, entries()); // the outlines follow
    // The chosen alternative now names the correction and its count of entries.
    EXPECT_TRUE(
        control<QComboBox>("wizardCandidates")->currentText().endsWith(QStringLiteral("按单击更正：3条")));
    // The corrected rule is checked on the second page again.
    ASSERT_EQ(proposer.verifications.size(), 2u);
    // Only the corrected proposal is verified the second time.
    EXPECT_EQ(proposer.verifications.back().proposals, 1u);
    EXPECT_EQ(control<QPlainTextEdit>("wizardRLlist")->toPlainText(),
              QStringLiteral("news corrected +art/3.htm -"));

    // The earlier click stays in mustHave; this one goes into mustNot, because art/1.htm was
    // already an entry.
    canvas()->reportLink(QStringLiteral("art/1.htm"), url("/art/1.htm"));
    EXPECT_EQ(proposer.listCorrections.back().mustHave, QStringList{QStringLiteral("art/3.htm")});
    EXPECT_EQ(proposer.listCorrections.back().mustNot, QStringList{QStringLiteral("art/1.htm")});
    EXPECT_EQ(entries(), absolute({"/art/2.htm", "/art/3.htm"}));

    // A second click on an entry undoes the first: the left-out one is taken in again.
    canvas()->reportLink(QStringLiteral("art/1.htm"), url("/art/1.htm"));
    // The second click moves art/1.htm from mustNot to the end of mustHave.
    EXPECT_TRUE(proposer.listCorrections.back().mustNot.isEmpty());
    EXPECT_EQ(proposer.listCorrections.back().mustHave,
              (QStringList{QStringLiteral("art/3.htm"), QStringLiteral("art/1.htm")}));
    EXPECT_FALSE(control<QLabel>("wizardListSummary")->text().contains(QStringLiteral("未能")));

    // A click the derived rule cannot follow is said, not passed over.
    canvas()->reportLink(QStringLiteral("/index.htm"), url("/index.htm"));
    // The double ignores "/index.htm", so the summary reports one click the rule does not reflect.
    EXPECT_TRUE(
        control<QLabel>("wizardListSummary")->text().contains(QStringLiteral("有 1 处单击未能体现在规则中")));

    // Clicks in the article step are no list corrections.
    const size_t corrections = proposer.listCorrections.size();
    click("wizardNext");
    ASSERT_EQ(wizard->step(), RuleWizard::ArticleStep);
    // The same link clicked in the article step must leave the list corrections untouched.
    canvas()->reportLink(QStringLiteral("art/2.htm"), url("/art/2.htm"));
    EXPECT_EQ(proposer.listCorrections.size(), corrections);
}

// Covers the article step: samples built from the fetched articles, the marks shown for each
// sample, and an item set by clicking an element.
TEST_F(WizardTest, TheArticleStepShowsSamplesAndAClickSetsTheChosenItem)
{
    ASSERT_TRUE(server.ready());
    // Adding art/3.htm makes the first proposal include the article that answers 404.
    proposer.proposed << QStringLiteral("art/3.htm");
    analyse(absolute({"/art/1.htm", "/art/2.htm", "/art/3.htm"}));
    click("wizardNext");
    ASSERT_EQ(wizard->step(), RuleWizard::ArticleStep);
    // The third sample is missing on the site; the proposal is made from the two others.
    ASSERT_EQ(proposer.samples.size(), 2u);
    EXPECT_EQ(proposer.samples[0].url, url("/art/1.htm"));
    EXPECT_EQ(proposer.samples[1].url, url("/art/2.htm"));
    // The missing sample is skipped without a message to the user.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(canvas()->url, url("/art/1.htm"));
    EXPECT_EQ(canvas()->mode, QStringLiteral("texts"));
    EXPECT_EQ(canvas()->marked(QStringLiteral("标题")), QStringLiteral("文章1"));
    // The double's body value is "<p>正文1</p>", so the mark is expected without the tags.
    EXPECT_EQ(canvas()->marked(QStringLiteral("正文")), QStringLiteral("正文1")); // as the page shows it
    EXPECT_EQ(itemRule(QStringLiteral("正文")), QStringLiteral("<%auto%>"));

    // The second sample, the author chosen, then its element clicked.
    auto* samples = control<QComboBox>("wizardSample");
    ASSERT_EQ(samples->count(), 2);
    // As before, activated has to be emitted by hand.
    samples->setCurrentIndex(1);
    emit samples->activated(1);
    EXPECT_EQ(canvas()->url, url("/art/2.htm"));
    control<QComboBox>("wizardItem")->setCurrentText(QStringLiteral("作者"));
    // The element's text is reported with surrounding spaces and a newline; the correction below
    // expects it trimmed.
    canvas()->reportElement(QStringLiteral("  作者2\n"));
    ASSERT_EQ(proposer.itemCorrections.size(), 1u);
    EXPECT_EQ(proposer.itemCorrections[0].item, QStringLiteral("作者"));
    EXPECT_EQ(proposer.itemCorrections[0].sample, 1);
    EXPECT_EQ(proposer.itemCorrections[0].text, QStringLiteral("作者2"));
    EXPECT_EQ(itemRule(QStringLiteral("作者")), QStringLiteral("<div class=\"by\"><%content%></div>"));
    EXPECT_EQ(canvas()->marked(QStringLiteral("作者")), QStringLiteral("作者2"));
    // The marks follow the chosen sample: the title now shows the second article's heading.
    EXPECT_EQ(canvas()->marked(QStringLiteral("标题")), QStringLiteral("文章2"));

    // Back to the list with the same entries: the samples and the correction stay.
    click("wizardBack");
    // Going back shows the list step's link outlines again.
    EXPECT_EQ(canvas()->mode, QStringLiteral("links"));
    click("wizardNext");
    EXPECT_EQ(itemRule(QStringLiteral("作者")), QStringLiteral("<div class=\"by\"><%content%></div>"));
    // Five requests: list.htm, list_2.htm, and art/1.htm to art/3.htm; going back and forward
    // again fetches nothing new.
    EXPECT_EQ(server.requests().size(), 5); // the list's two pages and three articles, once each
}

// Covers the save step: names refused, the publishing rule required for a plan, a refused save, a
// stored rule with its plan, and the collection editor working on that rule.
TEST_F(WizardTest, FinishSavesTheRuleAndTheEditorOpensOnItWithWorkingStepTests)
{
    ASSERT_TRUE(server.ready());
    analyse();
    // This click makes the corrected rule the one that should be saved.
    canvas()->reportLink(QStringLiteral("art/3.htm"), url("/art/3.htm"));
    click("wizardNext");
    click("wizardNext");
    ASSERT_EQ(wizard->step(), RuleWizard::SaveStep);
    auto* name = control<QLineEdit>("wizardName");
    // The default name comes from the list page's title element.
    EXPECT_EQ(name->text(), QStringLiteral("新闻列表")); // the page's title

    // Names that cannot be used are refused before anything is stored.
    folder.insert(QStringLiteral("rule_c"),
                  {{QStringLiteral("name"), QStringLiteral("已有")}, {QStringLiteral("g_id"), 2}});
    // An empty name, a name an existing rule_c row already uses, and a name containing '<' are
    // each refused with exactly one prompt and no save.
    for (const QString& refused : {QString(), QStringLiteral("已有"), QStringLiteral("a<b")}) {
        name->setText(refused);
        click("wizardFinish");
        EXPECT_TRUE(proposer.saves.empty()) << refused.toStdString();
        EXPECT_EQ(prompts.shown.size(), 1) << refused.toStdString();
        prompts.shown.clear();
    }
    // A plan needs its publishing rule; the rules are read when the step shows.
    name->setText(QStringLiteral("新闻"));
    // Asking for a plan while no publishing rule exists must stop the save with a prompt.
    control<QCheckBox>("wizardMakePlan")->setChecked(true);
    click("wizardFinish");
    EXPECT_TRUE(prompts.saw(QStringLiteral("请选择发布规则")));
    // The publishing rule is added only after the step was shown, so leaving and reentering the
    // step is what makes the list read it.
    const int post =
        folder.insert(QStringLiteral("rule_post"),
                      {{QStringLiteral("name"), QStringLiteral("发布甲")}, {QStringLiteral("g_id"), 4}});
    click("wizardBack");
    click("wizardNext");
    auto* posts = control<QComboBox>("wizardPostRule");
    ASSERT_EQ(posts->count(), 1);
    EXPECT_EQ(posts->currentData().toInt(), post);

    // A refused save keeps the window open, and makes no plan.
    click("wizardFinish");
    ASSERT_EQ(proposer.saves.size(), 1u);
    // The prompt carries the message from SaveResult after a fixed prefix.
    EXPECT_TRUE(prompts.saw(QStringLiteral("保存失败：no store")));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT count(*) FROM plan")), QStringLiteral("0"));

    // The double stores the rule as the engine would: the proposal's columns on a new rule.
    proposer.saveAs = [this](const SaveRequest& r) {
        // Stores the proposal as a rule_c row and returns its id as the saved rule.
        const int id =
            folder.insert(QStringLiteral("rule_c"),
                          {{QStringLiteral("name"), r.name},
                           {QStringLiteral("g_id"), 2},
                           {QStringLiteral("Urllist"), r.listUrl},
                           {QStringLiteral("RLlist"), QStringLiteral("<ul class=\"news\"><%content%></ul>")},
                           {QStringLiteral("RLlisttitle"), r.list.listTitle},
                           {QStringLiteral("lgcookies"), r.cookies},
                           {QStringLiteral("urlattr"), QStringLiteral("href\r\nsrc")},
                           {QStringLiteral("getall"), 1},
                           {QStringLiteral("len_t"), 1},
                           {QStringLiteral("lentl"), 80}});
        return SaveResult{id, {}};
    };
    click("wizardFinish");
    ASSERT_EQ(proposer.saves.size(), 2u);
    const SaveRequest& saved = proposer.saves.back();
    EXPECT_EQ(saved.name, QStringLiteral("新闻"));
    // Verified on its second page, the list is collected from both.
    EXPECT_EQ(saved.listUrl, url("/list.htm") + QStringLiteral("\r\n") + url("/list_2.htm"));
    // The cookies used for the analysis are saved with the rule.
    EXPECT_EQ(saved.cookies, QStringLiteral("sid=s1"));
    EXPECT_EQ(saved.list.list, QStringLiteral("news corrected +art/3.htm -")); // the corrected rule
    EXPECT_EQ(saved.article.items.size(), 2u);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);

    // The plan runs the new rule with the default intermediate rule and the chosen
    // publishing rule; a second plan uses the same intermediate rule.
    ASSERT_GT(wizard->savedPlanId(), 0);
    EXPECT_EQ(plansAdded, 1);
    // The plan's intermediate rule is the rule_key row named 默认中间规则.
    const QString key =
        test::QueryValue(folder, QStringLiteral("SELECT id FROM rule_key WHERE name='默认中间规则'"));
    EXPECT_EQ(
        test::QueryValue(folder, QStringLiteral("SELECT name||'/'||rulecj||'/'||rulemg||'/'||rulepost FROM "
                                                "plan WHERE id=%1")
                                     .arg(wizard->savedPlanId())),
        QStringLiteral("新闻/%1/%2/%3").arg(wizard->savedRuleId()).arg(key).arg(post));
    // A second plan with the same name gets a numbered suffix and reuses the same intermediate
    // rule; rule_key must still hold one row afterwards.
    const NewPlan again = CreatePlanForRule(folder.db(), QStringLiteral("新闻"), wizard->savedRuleId(), post);
    EXPECT_EQ(again.intermediateRuleId, key.toInt());
    EXPECT_EQ(again.name, QStringLiteral("新闻(1)"));
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT count(*) FROM rule_key")), QStringLiteral("1"));

    // The editor opens on the saved rule, and its list test runs on it as on any rule.
    ASSERT_GT(wizard->savedRuleId(), 0);
    // reccj selects the rule the editor opens on.
    settings.base.reccj = wizard->savedRuleId();
    std::unique_ptr<TFrm_pz_cj> editor;
    test::OpenEditor(editor, CollectionEditorContext{folder.db(), &settings, folder.path(), {}, {}});
    EXPECT_EQ(test::FindControl<QLabel>(editor.get(), "DBText_name")->text(), QStringLiteral("新闻"));
    test::FindControl<QTabWidget>(editor.get(), "PC_cj")->setCurrentIndex(TFrm_pz_cj::ListPage);
    test::FindControl<QPushButton>(editor.get(), "Btn_testlist2")->click();
    ASSERT_TRUE(editor->infoWindow());
    const QString report = editor->infoWindow()->pane()->toPlainText();
    // 第三篇 appears only on the logged-in list, so the list test must have fetched it with the saved
    // lgcookies.
    EXPECT_TRUE(report.contains(QStringLiteral("第三篇"))) << report.toStdString();
}

// The collection editor's wizard button opens the wizard modally; on return the editor must show
// the new rule, and an unsaved edit to the previous rule must have been stored first.
TEST_F(WizardTest, TheCollectionEditorsButtonShowsTheSavedRuleInItsTree)
{
    ASSERT_TRUE(server.ready());
    // The fixture's wizard is dropped; the editor builds its own, which gets the double through
    // InstallRuleProposer.
    wizard.reset();
    InstallRuleProposer(&proposer);
    proposer.saveAs = [this](const SaveRequest& r) {
        const int id = folder.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), r.name},
                                                                {QStringLiteral("g_id"), 2},
                                                                {QStringLiteral("RLlist"), r.list.list}});
        return SaveResult{id, {}};
    };
    const int other =
        folder.insert(QStringLiteral("rule_c"),
                      {{QStringLiteral("name"), QStringLiteral("旧规则")}, {QStringLiteral("g_id"), 2}});
    settings.base.reccj = other;
    std::unique_ptr<TFrm_pz_cj> editor;
    test::OpenEditor(editor, CollectionEditorContext{folder.db(), &settings, folder.path(), {}, {}});
    // An edit not saved yet is kept: it is saved before the table is read again.
    auto* urls = test::FindControl<QPlainTextEdit>(editor.get(), "M_Urllist");
    // Left unsaved on purpose; the last check reads it back from the table.
    urls->setPlainText(QStringLiteral("http://example.invalid/"));

    bool driven = false;
    // The click below blocks in the wizard's modal loop, so this zero-delay timer runs inside that
    // loop and drives the wizard.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<RuleWizard*>(QApplication::activeModalWidget());
        if (!w) { // never leave the test blocked in a window it did not expect
            ADD_FAILURE() << "the wizard did not open";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        w->findChild<QLineEdit*>(QStringLiteral("wizardCookies"))->setText(QStringLiteral("sid=s1"));
        w->findChild<QLineEdit*>(QStringLiteral("wizardUrl"))->setText(url("/list.htm"));
        w->findChild<QPushButton*>(QStringLiteral("wizardAnalyse"))->click();
        w->findChild<QPushButton*>(QStringLiteral("wizardNext"))->click();
        w->findChild<QPushButton*>(QStringLiteral("wizardNext"))->click();
        w->findChild<QLineEdit*>(QStringLiteral("wizardName"))->setText(QStringLiteral("向导规则"));
        w->findChild<QPushButton*>(QStringLiteral("wizardFinish"))->click();
        driven = true;
        // Closes the wizard if finishing left it open, so the blocking click can return.
        if (w->isVisible()) // never leave the test blocked in the window
            w->done(QDialog::Rejected);
    });
    test::FindControl<QPushButton>(editor.get(), "Btn_wizard")->click();
    // Uninstalled right after the modal loop ends, before any assertion can return from the test.
    InstallRuleProposer(nullptr);
    ASSERT_TRUE(driven);
    ASSERT_EQ(proposer.saves.size(), 1u) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(test::FindControl<QLabel>(editor.get(), "DBText_name")->text(), QStringLiteral("向导规则"));
    EXPECT_EQ(test::FindControl<QPlainTextEdit>(editor.get(), "M_RLlist")->toPlainText(),
              QStringLiteral("<ul class=\"news\"><%content%></ul>"));
    // The earlier rule's address edit was saved before the editor switched to the new rule.
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT Urllist FROM rule_c WHERE id=%1").arg(other)),
              QStringLiteral("http://example.invalid/"));
}

// Covers stopping a fetch while it is under way, and the state of the window afterwards.
TEST_F(WizardTest, StopEndsAFetchUnderWayAndTheWindowStaysUsable)
{
    ASSERT_TRUE(server.ready());
    // The server holds back its answer for /list.htm, so the fetch is still pending when the timer
    // fires.
    server.hold("/list.htm");
    bool stopped = false;
    QTimer::singleShot(300, wizard.get(), [&] {
        // While the page is on its way the window answers, offering 停止.
        EXPECT_FALSE(control<QPushButton>("wizardAnalyse")->isEnabled());
        EXPECT_EQ(control<QPushButton>("wizardCancel")->text(), QStringLiteral("停止"));
        click("wizardCancel");
        stopped = true;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    control<QLineEdit>("wizardUrl")->setText(url("/list.htm"));
    click("wizardAnalyse");
    // The held reply is released after the stop, so the server does not keep it waiting.
    server.releaseHeld();
    EXPECT_TRUE(stopped);
    // Stopping must end the wait long before any request timeout.
    EXPECT_LT(elapsed.elapsed(), 10000);
    // Stopping is no failure to report, and the window is still there to try again.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
    // A stopped fetch never reaches the proposer.
    EXPECT_TRUE(proposer.lastPage.isEmpty());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(control<QPushButton>("wizardAnalyse")->isEnabled());
    EXPECT_EQ(control<QPushButton>("wizardCancel")->text(), QStringLiteral("取消"));
}

// Covers the browser profile's cookies: they fill the cookie field for their own host only, while
// cookies the user typed go to any site.
TEST_F(WizardTest, TheLoginBrowsersCookiesGoToTheirOwnSiteOnly)
{
    ASSERT_TRUE(server.ready());
    canvas()->profile.insert(QStringLiteral("127.0.0.1"), QStringLiteral("sid=s1"));
    auto* address = control<QLineEdit>("wizardUrl");
    auto* cookies = control<QLineEdit>("wizardCookies");
    // Runs an analysis at the given address and returns the Cookie header of the last request,
    // empty when none was sent.
    const auto analyseAt = [&](const QString& at) {
        address->setText(at);
        click("wizardAnalyse");
        return server.lastRequest().header("Cookie");
    };
    // Nothing typed: the site is fetched with the login the browser holds for it.
    EXPECT_EQ(analyseAt(url("/list.htm")), "sid=s1");
    // The cookies taken from the browser are shown in the cookie field.
    EXPECT_EQ(cookies->text(), QStringLiteral("sid=s1"));
    EXPECT_TRUE(proposer.lastPage.contains(QStringLiteral("第三篇")));
    // Another site gets its own (here none), not those.
    const QString otherHost = QString::fromUtf8(server.url("/list.htm"))
                                  .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    // The same server under the name localhost is a different host for cookiesFor, so no cookie is
    // sent.
    EXPECT_EQ(analyseAt(otherHost), QByteArray());
    // The field is cleared again rather than keeping the previous host's cookies.
    EXPECT_TRUE(cookies->text().isEmpty());
    // Cookies the person typed are theirs to send.
    cookies->setText(QStringLiteral("mine=1"));
    // Typed cookies are sent both to the other host and to the original one.
    EXPECT_EQ(analyseAt(otherHost), "mine=1");
    EXPECT_EQ(analyseAt(url("/list.htm")), "mine=1");
}

// Covers the main window's menu: the wizard opens from it, the editor follows on the saved rule,
// and the new plan appears in the window's tree.
TEST_F(WizardTest, FromTheMenuTheSavedRuleOpensInTheEditorAndItsPlanShowsInTheTree)
{
    ASSERT_TRUE(server.ready());
    // As in the editor test, the wizard is built by the program and reaches the double through
    // InstallRuleProposer.
    wizard.reset();
    InstallRuleProposer(&proposer);
    const int post =
        folder.insert(QStringLiteral("rule_post"),
                      {{QStringLiteral("name"), QStringLiteral("发布甲")}, {QStringLiteral("g_id"), 4}});
    proposer.saveAs = [this](const SaveRequest& r) {
        return SaveResult{folder.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), r.name},
                                                                   {QStringLiteral("g_id"), 2},
                                                                   {QStringLiteral("RLlist"), r.list.list}}),
                          {}};
    };
    // Opens the main window on the test folder.
    test::Program program(folder.path());
    ASSERT_TRUE(program.opened);
    // The plan count before the wizard runs, to compare with afterwards.
    const int plansBefore = int(program.window->planIds().size());

    // Each handler is given the modal dialog with the matching objectName when it opens: first the
    // wizard, then the editor.
    test::onModal(QStringLiteral("Frm_rulewizard"), [this](QDialog* w) {
        w->findChild<QLineEdit*>(QStringLiteral("wizardCookies"))->setText(QStringLiteral("sid=s1"));
        w->findChild<QLineEdit*>(QStringLiteral("wizardUrl"))->setText(url("/list.htm"));
        w->findChild<QPushButton*>(QStringLiteral("wizardAnalyse"))->click();
        w->findChild<QPushButton*>(QStringLiteral("wizardNext"))->click();
        w->findChild<QPushButton*>(QStringLiteral("wizardNext"))->click();
        w->findChild<QLineEdit*>(QStringLiteral("wizardName"))->setText(QStringLiteral("菜单向导"));
        w->findChild<QCheckBox*>(QStringLiteral("wizardMakePlan"))->setChecked(true);
        w->findChild<QPushButton*>(QStringLiteral("wizardFinish"))->click();
    });
    QString shownRule;
    // The editor's shown rule name is captured while it is open.
    test::onModal(QStringLiteral("Frm_pz_cj"), [&shownRule](QDialog* editor) {
        shownRule = editor->findChild<QLabel*>(QStringLiteral("DBText_name"))->text();
    });
    // Returns after the wizard and then the editor have run and closed.
    test::menuItem(*program.window, QStringLiteral("新建规则向导"))->trigger();
    InstallRuleProposer(nullptr);
    ASSERT_EQ(proposer.saves.size(), 1u) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(shownRule, QStringLiteral("菜单向导"));
    // The plan is in the main window's tree at once, running the new rule.
    const QStringList plans = program.window->planIds();
    // The tree gains exactly one plan, without a reload.
    ASSERT_EQ(plans.size(), plansBefore + 1);
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT rulepost FROM plan WHERE name='菜单向导'")),
              QString::number(post));
}

// Cancelling after an analysis asks first; a No keeps the window open with its work, a Yes closes
// it.
TEST_F(WizardTest, ClosingAfterAnAnalysisAsksBeforeItsWorkIsDropped)
{
    ASSERT_TRUE(server.ready());
    analyse();
    // Answered No the window stays with its analysis; answered Yes it closes.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "closed" : "kept");
        prompts.shown.clear();
        // One answer is queued per pass, for the single question cancelling asks.
        prompts.answers = {answer};
        click("wizardCancel");
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown[0].contains(QStringLiteral("尚未保存")));
        EXPECT_EQ(wizard->isVisible(), !answer);
        // In both passes the entry tree still holds the analysis, even after the window has
        // closed.
        EXPECT_EQ(entries().isEmpty(), false);
    }
}
