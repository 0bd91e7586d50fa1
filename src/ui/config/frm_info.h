#pragma once

#include "base/log.h"

#include <QDialog>

namespace mossgrove {

class LogPane;

// The information window ("信息窗") where the rule editors' step-by-step tests write
// their results. It is a log sink: whatever pane a block is addressed to, its lines
// appear here in their colours, so any logging code can be pointed at this window.
class TFrm_info : public QDialog, public LogSink
{
    Q_OBJECT
public:
    explicit TFrm_info(QWidget* parent = nullptr);

    void line(Pane pane, const QString& text, LogColour colour) override;
    // Empties the window before the next test.
    void clear();
    // The pane, for reading back what was shown.
    LogPane* pane() const { return m_pane; }

private:
    LogPane* m_pane;
};

} // namespace mossgrove
