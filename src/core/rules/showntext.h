#pragma once

#include <QString>

namespace mossgrove {

// The form in which a harvested title is shown in a list: its character references
// decoded once, as a browser would show them (&raquo; gives », &amp;lt; gives &lt;), and
// the characters that override the direction of the text around them removed, so that a
// title such as "abc" U+202E "gpj.exe" reads as it is stored and not as "abcexe.jpg".
// The stored title is never changed; this is for display only.
QString ShownTitle(const QString& stored);

// True for the embedding, override and isolate controls U+202A..U+202E and
// U+2066..U+2069.
bool IsBidiControl(char32_t c);

} // namespace mossgrove
