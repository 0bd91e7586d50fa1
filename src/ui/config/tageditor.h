#pragma once

#include "config/tageditorbase.h"

#include <optional>

namespace mossgrove {

// The tag editor ("编辑窗") for rule texts:
//   1  a tidy rule's find text (checked as such on OK),
//   2  a tidy rule's replacement text (any text is accepted),
//   3  a new list URL pattern with step counters, previewed as it is typed (checked on
//      OK); it starts as "http://", selected, when given no text.
// Any other mode shows the text without header or buttons.
class Tfrm_editor : public TagEditorBase
{
    Q_OBJECT
public:
    Tfrm_editor(int mode, const QString& text, QWidget* parent = nullptr);

    // Opens the editor modally and frees it: the edited text (lines joined by CR LF) on
    // OK, nothing on cancel.
    static std::optional<QString> Edit(QWidget* parent, int mode, const QString& text);

protected:
    QString checkMarkup(const QString& text, TPosMsg& problem) const override;

private:
    void buildFindButtons();
    void buildReplacementButtons();
    void buildListUrlButtons();
    void addRandomButton(const char* objectName, const QString& caption);
    void addListDataButton();
    void addTimeButton();
    void insertNextParameter();
    void insertRandomPosition();
    void insertSubLoop();
    void updatePreview();

    int m_mode;
    QPlainTextEdit* m_preview = nullptr;
};

} // namespace mossgrove
