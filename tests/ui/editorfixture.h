#pragma once

// What the configuration editors' tests all do around the window: open it as the main
// window does, find its controls, and read back the test database.

#include "storage/settings.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace mossgrove::test {

// A control of the window by its objectName; a missing one fails the test.
template <typename T> T* FindControl(const QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Makes the editor on the context, loads its rows and shows it.
template <typename Editor, typename Context> void OpenEditor(std::unique_ptr<Editor>& editor, Context context)
{
    editor = std::make_unique<Editor>(std::move(context));
    ASSERT_TRUE(editor->initialise());
    editor->show();
}

// The settings the program reads at start from the folder's database.
inline void LoadFolderSettings(const TestFolder& folder, ProgramSettings& settings)
{
    PrepareLocalSettings(folder.db(), settings, folder.path());
    LoadBaseSettings(folder.db(), settings);
}

inline void AddArticle(TestFolder& folder, int planId, bool posted)
{
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), planId},
                                           {QStringLiteral("title"), QStringLiteral("t")},
                                           {QStringLiteral("postflag"), posted ? 1 : 0}});
}

// The first column of the first row, or "<none>".
inline QString QueryValue(const TestFolder& folder, const QString& sql)
{
    QSqlQuery q(folder.db());
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

inline int ArticleCount(const TestFolder& folder, int planId, bool unpublishedOnly)
{
    return QueryValue(folder, QStringLiteral("SELECT count(*) FROM list WHERE planid=%1%2")
                                  .arg(planId)
                                  .arg(unpublishedOnly ? QStringLiteral(" AND postflag=0") : QString()))
        .toInt();
}

} // namespace mossgrove::test
