// Harvested titles in the three article lists: shown decoded and with no direction
// override, a long one cut to its cell with the whole text on hover; stored unchanged.
#include "config/frm_clist.h"
#include "config/frm_list.h"
#include "main/worklist.h"
#include "main/worklistmodel.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QHeaderView>
#include <QSqlQuery>
#include <QTableView>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

const QString kLongTitle = QStringLiteral("长") + QString(100'000, u'x');

struct TitleCase
{
    QString stored;
    QString shown;   // in the cell
    QString hovered; // the tooltip's text, HTML-escaped, without its invisible break points
};

const QList<TitleCase>& titleCases()
{
    static const QList<TitleCase> cases{
        {QStringLiteral("新闻 &raquo; 正文 &ldquo;引&rdquo;"), QStringLiteral("新闻 » 正文 “引”"),
         QStringLiteral("新闻 » 正文 “引”")},
        {QStringLiteral("abc\u202Egpj.exe"), QStringLiteral("abcgpj.exe"), QStringLiteral("abcgpj.exe")},
        {QStringLiteral("A&amp;lt;B"), QStringLiteral("A&lt;B"), QStringLiteral("A&amp;lt;B")},
        {kLongTitle, kLongTitle.left(500) + QChar(0x2026),
         kLongTitle.left(2000) + QStringLiteral("……（共100001字）")},
    };
    return cases;
}

class TitleDisplayTest : public ::testing::Test
{
protected:
    void addArticles(bool posted)
    {
        for (const TitleCase& c : titleCases())
            folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), 1},
                                                   {QStringLiteral("title"), c.stored},
                                                   {QStringLiteral("link"), QStringLiteral("http://s/1")},
                                                   {QStringLiteral("postflag"), posted ? 1 : 0}});
    }
    QString storedTitle(qint64 id) const
    {
        return test::QueryValue(folder, QStringLiteral("SELECT title FROM list WHERE id=%1").arg(id));
    }
    // Each article of the view shows its case; the title column fits the view.
    void expectShown(QTableView* view, int titleColumn, const std::function<qint64(int row)>& idOf) const
    {
        view->resize(900, 400);
        QAbstractItemModel* model = view->model();
        ASSERT_EQ(model->rowCount(), titleCases().size());
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString stored = storedTitle(idOf(row));
            const auto c = std::find_if(titleCases().begin(), titleCases().end(),
                                        [&](const TitleCase& each) { return each.stored == stored; });
            ASSERT_NE(c, titleCases().end()) << row;
            SCOPED_TRACE(c->shown.left(20).toStdString());
            const QModelIndex index = model->index(row, titleColumn);
            EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c->shown);
            // The title on hover, as rich text that may break anywhere, so the tooltip wraps.
            QString tip = index.data(Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.startsWith(QStringLiteral("<p")));
            EXPECT_TRUE(tip.remove(QChar(0x200B)).contains(c->hovered));
        }
        EXPECT_LE(view->horizontalHeader()->length(), view->viewport()->width() + 1);
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
};

} // namespace

TEST_F(TitleDisplayTest, WorkListShowsTitlesAndEditsThemAsStored)
{
    addArticles(false);
    WorkListModel model(folder.db());
    model.reopen(QString());
    WorkList view(&model);
    view.show();
    expectShown(&view, WorkListModel::Title, [&](int row) { return model.articleId(row); });
    // The cell editor gets the title as stored, so an edit never writes the shown form.
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.index(row, WorkListModel::Title).data(Qt::EditRole).toString(),
                  storedTitle(model.articleId(row)));
}

TEST_F(TitleDisplayTest, BothArticleListsShowTitlesDecoded)
{
    addArticles(false);
    addArticles(true);
    TFrm_list unpublished(folder.db());
    TFrm_clist published(folder.db());
    for (ArticleListWindow* window :
         {static_cast<ArticleListWindow*>(&unpublished), static_cast<ArticleListWindow*>(&published)}) {
        window->show();
        ArticleListModel* model = window->model();
        const int title = int(model->fields().indexOf(ArticleListModel::Title));
        expectShown(window->grid(), title, [model](int row) { return model->articleId(row); });
    }
    // Showing changed nothing stored.
    EXPECT_EQ(
        test::QueryValue(folder, QStringLiteral("SELECT count(*) FROM list WHERE title='abc\u202Egpj.exe'")),
        QStringLiteral("2"));
}
