/*
 * Keeps its own copy of each pane's log lines for the web console and still passes every line to
 * the sink that was installed before it. Each stored line and each pane clear takes the next
 * number from one counter shared by all panes. That keeps every pane's deque sorted by seq, so
 * since() can merge the panes back into the order they were written. onLine sees each numbered
 * line at the moment it is stored.
 */
#include "web/weblog.h"

#include <algorithm>

namespace mossgrove {

// The earlier sink is captured before this one replaces it, so line() can forward to it and the
// destructor can put it back.
WebLogSink::WebLogSink() : m_next(InstalledLogSink())
{
    InstallLogSink(this);
    InstallStatusSink(this);
}

WebLogSink::~WebLogSink()
{
    InstallStatusSink(nullptr);
    // The earlier sink is restored only if nothing was installed over this one in the meantime.
    if (InstalledLogSink() == this)
        InstallLogSink(m_next);
}

void WebLogSink::line(Pane pane, const QString& text, LogColour colour)
{
    if (m_next)
        m_next->line(pane, text, colour);
    // Line breaks are normalised before splitting: "a\r\nb\rc" becomes the parts "a", "b" and "c",
    // and a trailing break adds one empty part.
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    std::deque<WebLogLine>& lines = m_panes.at(static_cast<size_t>(pane));
    // The window's rule, counted in lines: trim to the limit, then the blank lines that
    // now lead the pane, before the new text goes in.
    if (static_cast<int>(lines.size()) > kMaxLines) {
        // Trimming happens only before an append, so a pane can briefly hold more than kMaxLines:
        // 5,000 lines plus a 3-part message gives 5,003 until the next call.
        while (static_cast<int>(lines.size()) > kMaxLines)
            lines.pop_front();
        while (!lines.empty() && lines.front().text.trimmed().isEmpty())
            lines.pop_front();
    }
    for (const QString& part : plain.split(u'\n'))
        append({0, pane, colour, part, false});
}

void WebLogSink::clearPane(Pane pane)
{
    m_panes.at(static_cast<size_t>(pane)).clear();
    // The marker is numbered but never stored, so since() never returns it; only onLine learns of
    // the clear.
    WebLogLine marker{++m_seq, pane, LogColour::Black, {}, true};
    if (onLine)
        onLine(marker);
}

void WebLogSink::append(WebLogLine line)
{
    line.seq = ++m_seq;
    m_panes.at(static_cast<size_t>(line.pane)).push_back(line);
    if (onLine)
        onLine(line);
}

std::vector<WebLogLine> WebLogSink::since(qint64 seq) const
{
    std::vector<WebLogLine> out;
    for (const auto& pane : m_panes) {
        // upper_bound depends on seq rising within each pane and finds the first line numbered
        // above seq.
        auto it = std::upper_bound(pane.begin(), pane.end(), seq,
                                   [](qint64 s, const WebLogLine& l) { return s < l.seq; });
        out.insert(out.end(), it, pane.end());
    }
    std::sort(out.begin(), out.end(), [](const WebLogLine& a, const WebLogLine& b) { return a.seq < b.seq; });
    return out;
}

int WebLogSink::lineCount(Pane pane) const
{
    return static_cast<int>(m_panes.at(static_cast<size_t>(pane)).size());
}

QString CssColour(LogColour colour)
{
    const Rgb c = ColourRgb(colour);
    return QStringLiteral("#%1%2%3")
        .arg(c.r, 2, 16, QLatin1Char('0'))
        .arg(c.g, 2, 16, QLatin1Char('0'))
        .arg(c.b, 2, 16, QLatin1Char('0'));
}

} // namespace mossgrove
