// One caption and version for the main window, its message boxes and the about window.
#include "base/product.h"
#include "config/frm_about.h"
#include "config/prompts.h"
#include "main/frm_work.h"
#include "run/session.h"
#include "support/testdb.h"

#include <QAction>
#include <QLabel>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Records the title of every message box the window shows.
class TitleRecorder final : public Prompts
{
public:
    // Installs itself as the prompt handler for its lifetime and removes itself when destroyed.
    // Copying is deleted so that no second object can uninstall it.
    TitleRecorder() { InstallPrompts(this); }
    ~TitleRecorder() override { InstallPrompts(nullptr); }
    TitleRecorder(const TitleRecorder&) = delete;
    TitleRecorder& operator=(const TitleRecorder&) = delete;

    QStringList titles;

    // Every prompt kind that carries a title appends it. The file and directory pickers record
    // nothing and return empty strings.
    void message(QWidget*, const QString& title, const QString&, Icon) override { titles << title; }
    bool question(QWidget*, const QString& title, const QString&) override { return record(title); }
    bool confirm(QWidget*, const QString& title, const QString&) override { return record(title); }
    // Unsaved-change prompts are answered with Discard, so no save is attempted.
    UnsavedChoice unsavedChanges(QWidget*, const QString& title, const QString&) override
    {
        titles << title;
        return UnsavedChoice::Discard;
    }
    std::optional<QString> input(QWidget*, const QString& title, const QString&, bool,
                                 const QString&) override
    {
        titles << title;
        return std::nullopt;
    }
    void transientMessage(QWidget*, const QString& title, const QString&, int) override { titles << title; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }

private:
    // Shared by question and confirm: records the title and answers no.
    bool record(const QString& title)
    {
        titles << title;
        return false;
    }
};

} // namespace

TEST(Caption, MainWindowLockPromptAndAboutWindowShowOneCaption)
{
    // The caption is pinned to one literal here. Every later check compares against
    // ProductCaption() itself.
    EXPECT_EQ(ProductCaption(), QStringLiteral("MV采集2 最终版 v2.7"));

    test::TestFolder folder;
    AppSession session{folder.path(), {QStringLiteral("mossgrove")}};
    QString error;
    ASSERT_TRUE(session.open(&error)) << error.toStdString();
    {
        // The inner scope destroys the recorder and the window before session.close() runs.
        TFrm_work window(session, {});
        window.show();
        EXPECT_EQ(window.windowTitle(), ProductCaption());

        // "锁定" with a password set: the box that says so carries the same caption.
        TitleRecorder prompts;
        // With lockpwd set directly, 锁定 finds a password, so only a message box is expected,
        // carrying the caption.
        session.settings().base.lockpwd = QStringLiteral("set");
        QAction* lock = nullptr;
        // Finds the menu action by its text. If several actions match, the last one wins.
        for (QAction* action : window.findChildren<QAction*>()) {
            if (action->text() == QStringLiteral("锁定"))
                lock = action;
        }
        ASSERT_TRUE(lock);
        lock->trigger();
        EXPECT_EQ(prompts.titles, QStringList{ProductCaption()});
    }
    session.close();

    // The about window names the same caption; its build number is the caption's version
    // written out in full.
    TFrm_about about;
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Lname"))->text(),
              QStringLiteral("<b>") + ProductCaption() + QStringLiteral("</b>"));
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("Lversion"))
                    ->text()
                    .startsWith(QStringLiteral("版本 ") + ProductVersion() + u'.'));
    // The about window's title only has to contain the product name, not the full caption.
    EXPECT_TRUE(about.windowTitle().contains(ProductName()));
}
