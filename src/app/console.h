#pragma once

#include "run/startup.h"

#include <QString>

namespace mossgrove {

// Start-up texts on the terminal: the panel line as a status line, the message box
// text as an error line.
class ConsoleStartupView : public StartupView
{
public:
    void setStatus(const QString& panelText) override;
    void showMessage(const QString& message) override;
    void wait(int ms) override;
};

void PrintLine(const QString& text);
void PrintError(const QString& text);

} // namespace mossgrove
