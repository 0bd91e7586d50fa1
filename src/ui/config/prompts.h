#pragma once

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace mossgrove {

// Every message box, question, input box and file dialog of the configuration windows
// goes through here, so tests answer them without a modal box blocking the run.
class Prompts
{
public:
    enum class Icon
    {
        Information,
        Warning,
        Critical
    };

    // The answers to "save the unsaved edits?" when a window with unsaved edits closes.
    enum class UnsavedChoice
    {
        Save,    // 保存: save, then close (stays open when the save is refused)
        Discard, // 放弃: close without saving
        Cancel   // 取消: stay in the window
    };

    virtual ~Prompts() = default;

    virtual void message(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
    // Yes/No; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // OK/Cancel; true for OK.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    // 保存 / 放弃 / 取消 for a window about to close with unsaved edits.
    virtual UnsavedChoice unsavedChanges(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text; empty optional when cancelled. password masks what is typed.
    virtual std::optional<QString> input(QWidget* parent, const QString& title, const QString& prompt,
                                         bool password, const QString& initial) = 0;
    // A message box that closes itself after the given seconds, its caption counting down.
    virtual void transientMessage(QWidget* parent, const QString& title, const QString& text,
                                  int seconds) = 0;
    // File and folder choosers; an empty text when cancelled.
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& start) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& start,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& start,
                                 const QString& filter) = 0;
};

// A window closing with unsaved edits: asks 保存 / 放弃 / 取消. 保存 runs save, which
// closes the window or keeps it open to show why it could not; 放弃 closes it unsaved;
// 取消 keeps it open.
void CloseAskingToSave(QDialog* dialog, const std::function<void()>& save);

// The prompts in use: the real dialogs unless a test installed its own.
Prompts& UiPrompts();
// Installs a replacement (not owned); nullptr brings the real dialogs back.
void InstallPrompts(Prompts* prompts);

// Short forms for the common cases.
inline void Inform(QWidget* parent, const QString& text, const QString& title = QStringLiteral("提示"))
{
    UiPrompts().message(parent, title, text, Prompts::Icon::Information);
}
inline bool AskYesNo(QWidget* parent, const QString& text, const QString& title = QStringLiteral("询问"))
{
    return UiPrompts().question(parent, title, text);
}

} // namespace mossgrove
