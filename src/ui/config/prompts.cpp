/*
 * Provides the Qt dialog implementation of Prompts and a switch that lets another implementation
 * stand in for it. UiPrompts hands out the installed Prompts, or the file-level DialogPrompts when
 * none is installed, so every caller goes through one point; InstallPrompts(nullptr) goes back to
 * the dialogs. CloseAskingToSave builds the save, discard or cancel question on whichever is
 * active.
 */
#include "config/prompts.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace mossgrove {
namespace {

class DialogPrompts final : public Prompts
{
public:
    void message(QWidget* parent, const QString& title, const QString& text, Icon icon) override
    {
        switch (icon) {
        case Icon::Information:
            QMessageBox::information(parent, title, text);
            break;
        case Icon::Warning:
            QMessageBox::warning(parent, title, text);
            break;
        case Icon::Critical:
            QMessageBox::critical(parent, title, text);
            break;
        }
    }

    bool question(QWidget* parent, const QString& title, const QString& text) override
    {
        // No is the default button, so Escape, closing the box or No all return false; only Yes
        // returns true.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }

    bool confirm(QWidget* parent, const QString& title, const QString& text) override
    {
        // As question() but with OK and Cancel; Cancel is the default, and only OK returns true.
        return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    }

    UnsavedChoice unsavedChanges(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel); // Escape on the question keeps the window and its edits
        box.exec();
        // Closing the box any other way leaves the escape button as clickedButton, so it ends as
        // Cancel.
        if (box.clickedButton() == save)
            return UnsavedChoice::Save;
        if (box.clickedButton() == discard)
            return UnsavedChoice::Discard;
        return UnsavedChoice::Cancel;
    }

    std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt, bool password,
                                 const QString& initial) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(
            parent, title, prompt, password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
        // Cancel gives nullopt, while OK on an empty field gives an empty string, so the two can
        // be told apart.
        if (!ok)
            return std::nullopt;
        return text;
    }

    void transientMessage(QWidget* parent, const QString& title, const QString& text, int seconds) override
    {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer tick;
        const auto update = [&] {
            // The time left is rounded up to whole seconds: 2500 ms shows 3, 1 ms shows 1; at 0 or
            // below the box accepts itself.
            const qint64 left = seconds * 1000LL - elapsed.elapsed();
            if (left <= 0) {
                box.accept();
                return;
            }
            box.setWindowTitle(title + QStringLiteral("  （%1秒后关闭）").arg((left + 999) / 1000));
        };
        QObject::connect(&tick, &QTimer::timeout, &box, update);
        // Run once before exec so the countdown title shows from the start; the timer then
        // refreshes it every 100 ms.
        update();
        tick.start(100);
        box.exec();
    }

    // Each of the three file pickers returns an empty string when the user cancels.
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& start) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, start);
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, start, filter);
    }
};

// g_dialogs is the fallback; g_installed is not owned, so whatever is installed must outlive its
// use through UiPrompts.
DialogPrompts g_dialogs;
Prompts* g_installed = nullptr;

} // namespace

void CloseAskingToSave(QDialog* dialog, const std::function<void()>& save)
{
    switch (UiPrompts().unsavedChanges(dialog, dialog->windowTitle(),
                                       QStringLiteral("所做的修改尚未保存，是否保存？"))) {
    case Prompts::UnsavedChoice::Save:
        // Save only runs the callback; closing the dialog after saving is left to it.
        save();
        return;
    case Prompts::UnsavedChoice::Discard:
        // The qualified call bypasses virtual dispatch, so no reject() override in the dialog's
        // class runs.
        dialog->QDialog::reject();
        return;
    case Prompts::UnsavedChoice::Cancel:
        // Cancel leaves the dialog open with its edits.
        return;
    }
}

Prompts& UiPrompts()
{
    return g_installed ? *g_installed : static_cast<Prompts&>(g_dialogs);
}

void InstallPrompts(Prompts* prompts)
{
    g_installed = prompts;
}

} // namespace mossgrove
