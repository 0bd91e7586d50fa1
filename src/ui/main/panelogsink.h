#pragma once

#include "base/log.h"

#include <QPointer>
#include <array>

namespace mossgrove {

class LogPane;

// Routes the program's log lines to the panes of the main window. A pane that does not
// exist (any more) drops its lines.
class PaneLogSink : public LogSink
{
public:
    void setPane(Pane pane, LogPane* widget);
    void line(Pane pane, const QString& text, LogColour colour) override;

private:
    std::array<QPointer<LogPane>, 5> m_panes;
};

} // namespace mossgrove
