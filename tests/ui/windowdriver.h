#pragma once

// Drives the program's windows the way a person does, for tests that walk a whole path:
// controls found by object name, modal windows handled as they open, tree popup menus,
// and the main window over a program folder with its menu items found by their text.

#include "main/frm_work.h"
#include "run/session.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace mossgrove::test {

template <typename T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

inline void click(QWidget* window, const char* name)
{
    if (auto* button = control<QAbstractButton>(window, name))
        button->click();
}

// Typed into a memo, as the editors see a person's edit.
inline void setMemo(QWidget* window, const char* name, const QString& text)
{
    auto* memo = control<QPlainTextEdit>(window, name);
    memo->setFocus();
    memo->setPlainText(text);
}

// Typed into a line and left.
inline void leave(QWidget* window, const char* name, const QString& text)
{
    auto* edit = control<QLineEdit>(window, name);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
    emit edit->editingFinished();
}

inline void selectText(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found.first());
}

// The item of the main window's menus with that text.
inline QAction* menuItem(const QMainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

// Runs steps on the next modal window of that object name once it shows, then closes
// it if the steps left it open. Returns at once; the window opens later.
inline void onModal(const QString& name, std::function<void(QDialog*)> steps)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, steps] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name)
            return;
        timer->stop();
        timer->deleteLater();
        steps(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

// Chooses an item of a tree's popup menu, opened on its current node as a right click
// would open it.
inline void treeMenu(QTreeWidget* tree, const QString& text)
{
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                chosen = true;
                menu->hide();
                action->trigger();
                return;
            }
        }
        menu->hide();
    });
    const QPoint at = tree->currentItem() ? tree->visualItemRect(tree->currentItem()).center() : QPoint(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen) << "no popup item " << text.toStdString();
}

inline QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text.toStdString();
    return found.value(0);
}

// A left click on a node, as a person selects it.
inline void clickNode(QTreeWidget* tree, QTreeWidgetItem* item)
{
    ASSERT_TRUE(item);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    EXPECT_EQ(tree->currentItem(), item);
}

// The main window over a program folder, its menu items found by their text.
struct Program
{
    explicit Program(const QString& folder) : session(folder, {QStringLiteral("mossgrove")})
    {
        QString error;
        opened = session.open(&error);
        EXPECT_TRUE(opened) << error.toStdString();
        if (opened) {
            window = std::make_unique<TFrm_work>(session);
            window->show();
        }
    }
    ~Program()
    {
        window.reset();
        session.close();
    }
    QAction* item(const QString& text) const { return menuItem(*window, text); }
    // Opens a configuration window from the menu and runs steps in it; true when the
    // window opened.
    bool inWindow(const QString& menuText, const QString& windowName,
                  const std::function<void(QDialog*)>& steps)
    {
        bool ran = false;
        onModal(windowName, [&](QDialog* dialog) {
            ran = true;
            steps(dialog);
        });
        QAction* action = item(menuText);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        EXPECT_TRUE(ran) << menuText.toStdString();
        return ran;
    }

    AppSession session;
    bool opened = false;
    std::unique_ptr<TFrm_work> window;
};

} // namespace mossgrove::test
