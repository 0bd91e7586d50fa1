/*
 * Builds the status bar from a state label, a 0–100 progress bar without text and a spare label.
 * The progress bar and the spare label share the remaining width. The state label's width follows
 * alignWith through a filter on that widget's resize events. setStatusText and setProgress are the
 * StatusSink overrides and only pass their value on to the label and the bar.
 */
#include "main/workstatusbar.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>

namespace mossgrove {

WorkStatusBar::WorkStatusBar(QWidget* alignWith, QWidget* parent) : QStatusBar(parent), m_alignWith(alignWith)
{
    setObjectName(QStringLiteral("SBar"));
    setSizeGripEnabled(true);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("SBar_state"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(14);
    m_spare = new QLabel(this);
    addWidget(m_state);
    addWidget(m_progress, 1);
    addWidget(m_spare, 1);
    // Without alignWith the state label keeps its natural width and is never resized.
    if (m_alignWith) {
        m_alignWith->installEventFilter(this);
        m_state->setFixedWidth(m_alignWith->width());
    }
}

bool WorkStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // Every event, a resize included, still goes on to the base class, so the watched widget
    // handles it as usual.
    if (watched == m_alignWith && event->type() == QEvent::Resize)
        m_state->setFixedWidth(m_alignWith->width());
    return QStatusBar::eventFilter(watched, event);
}

void WorkStatusBar::setStatusText(const QString& text)
{
    m_state->setText(text);
}

void WorkStatusBar::setProgress(int percent)
{
    m_progress->setValue(percent);
}

QString WorkStatusBar::statusText() const
{
    return m_state->text();
}

} // namespace mossgrove
