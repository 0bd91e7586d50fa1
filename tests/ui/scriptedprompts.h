#pragma once

#include "config/prompts.h"

#include <QStringList>
#include <deque>

namespace mossgrove::test {

// Answers the configuration windows' prompts from a script and records what they asked.
// Installed for its lifetime. An unscripted question is answered No, an unscripted input
// is cancelled, so a test never blocks on a box it did not expect.
class ScriptedPrompts final : public Prompts
{
public:
    ScriptedPrompts() { InstallPrompts(this); }
    ~ScriptedPrompts() override { InstallPrompts(nullptr); }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    // Every text shown or asked, in order (messages, questions, input prompts).
    QStringList shown;
    std::deque<bool> answers;                  // questions and confirmations
    std::deque<std::optional<QString>> inputs; // input boxes
    std::deque<QString> files;                 // file and folder choosers
    // Unsaved-edits questions; unscripted ones are answered 放弃, as closing did before.
    std::deque<UnsavedChoice> unsavedAnswers;
    QStringList fileStarts; // the folder or file name each chooser proposed

    bool saw(const QString& text) const { return shown.contains(text); }

    void message(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
    bool question(QWidget*, const QString&, const QString& text) override { return answer(text); }
    bool confirm(QWidget*, const QString&, const QString& text) override { return answer(text); }
    UnsavedChoice unsavedChanges(QWidget*, const QString&, const QString& text) override
    {
        shown << text;
        if (unsavedAnswers.empty())
            return UnsavedChoice::Discard;
        const UnsavedChoice choice = unsavedAnswers.front();
        unsavedAnswers.pop_front();
        return choice;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString& prompt, bool,
                                 const QString&) override
    {
        shown << prompt;
        std::optional<QString> value;
        if (!inputs.empty()) {
            value.swap(inputs.front());
            inputs.pop_front();
        }
        return value;
    }
    void transientMessage(QWidget*, const QString&, const QString& text, int) override { shown << text; }
    QString existingDirectory(QWidget*, const QString&, const QString& start) override { return file(start); }
    QString openFileName(QWidget*, const QString&, const QString& start, const QString&) override
    {
        return file(start);
    }
    QString saveFileName(QWidget*, const QString&, const QString& start, const QString&) override
    {
        return file(start);
    }

private:
    bool answer(const QString& text)
    {
        shown << text;
        if (answers.empty())
            return false;
        const bool value = answers.front();
        answers.pop_front();
        return value;
    }
    QString file(const QString& start)
    {
        fileStarts << start;
        if (files.empty())
            return {};
        QString value = files.front();
        files.pop_front();
        return value;
    }
};

} // namespace mossgrove::test
