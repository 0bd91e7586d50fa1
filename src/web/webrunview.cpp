/*
 * Forwards each display call to the inner display first, then keeps what the page reads later
 * (work-list plan and version, buttons, caption) and fires onChanged. Cleared code panes and
 * messages go to their own callbacks instead.
 */
#include "web/webrunview.h"

namespace mossgrove {

void WebRunView::changed()
{
    if (onChanged)
        onChanged();
}

void WebRunView::showCurrentPlan(const QString& id)
{
    m_inner.showCurrentPlan(id);
    changed();
}

void WebRunView::refreshWorkList(const QString& id)
{
    m_inner.refreshWorkList(id);
    m_workListPlan = id.trimmed();
    // Grows even when the plan is unchanged, so the page can see every reread request.
    ++m_workListVersion;
    changed();
}

void WebRunView::setButtons(const ButtonStates& states)
{
    m_inner.setButtons(states);
    m_buttons = states;
    changed();
}

void WebRunView::clearCodePanes()
{
    m_inner.clearCodePanes();
    if (onCodePanesCleared)
        onCodePanesCleared();
}

void WebRunView::setTitles(const QString& applicationTitle, const QString& caption, const QString& trayHint)
{
    m_inner.setTitles(applicationTitle, caption, trayHint);
    m_caption = caption;
    changed();
}

void WebRunView::showMessage(const QString& text)
{
    m_inner.showMessage(text);
    if (onMessage)
        onMessage(text);
}

} // namespace mossgrove
