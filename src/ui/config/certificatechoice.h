#pragma once

#include <functional>

class QDataWidgetMapper;
class QGridLayout;

namespace mossgrove {

// The publishing rule's choice of how the target's certificate is checked, and the
// fingerprint kept for a target's own certificate, as one row of a grid, bound to the
// rule's columns through the editor's mapper. changed is called when the person edits
// either.
void AddCertificateChoice(QGridLayout* grid, int row, QDataWidgetMapper* mapper, int modeColumn,
                          int pinColumn, std::function<void()> changed);

} // namespace mossgrove
