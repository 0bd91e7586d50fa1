#pragma once

class QLineEdit;
class QWidget;

namespace mossgrove {

// Warns, once per text, when the publishing rule's check URL cannot tell the target which
// article is meant (CheckUrlWarning). The rule is saved all the same: a check URL may
// be meant that way, and the person now knows what it does.
void WarnAboutCheckUrl(QWidget* parent, QLineEdit* checkUrl);

} // namespace mossgrove
