/*
 * Keeps one guarded pointer per Pane value and passes each line, as a QColor, to that pane's
 * appendLine. A pane that was never set, or has been destroyed, drops the line.
 */
#include "main/panelogsink.h"

#include "main/logpane.h"

#include <QColor>

namespace mossgrove {

void PaneLogSink::setPane(Pane pane, LogPane* widget)
{
    m_panes.at(static_cast<size_t>(pane)) = widget;
}

void PaneLogSink::line(Pane pane, const QString& text, LogColour colour)
{
    LogPane* target = m_panes.at(static_cast<size_t>(pane));
    if (!target)
        return;
    const Rgb rgb = ColourRgb(colour);
    target->appendLine(text, QColor(rgb.r, rgb.g, rgb.b));
}

} // namespace mossgrove
