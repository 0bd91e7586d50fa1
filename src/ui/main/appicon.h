#pragma once

#include <QIcon>

namespace mossgrove {

// The program's icon, drawn at start so the program folder needs no image files.
QIcon AppIcon();

} // namespace mossgrove
