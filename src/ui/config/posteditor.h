#pragma once

#include "config/tageditorbase.h"

#include <optional>

namespace mossgrove {

// The publishing parameter editor ("编辑窗"): a parameter value template with data item
// references, random values and times; OK checks that every <[ ]> label is closed.
class Tfrm_posteditor : public TagEditorBase
{
    Q_OBJECT
public:
    explicit Tfrm_posteditor(const QString& text, QWidget* parent = nullptr);

    // Opens the editor modally and frees it: the edited template (lines joined by CR LF)
    // on OK, nothing on cancel.
    static std::optional<QString> Edit(QWidget* parent, const QString& text);

protected:
    QString checkMarkup(const QString& text, TPosMsg& problem) const override;
};

} // namespace mossgrove
