#pragma once

#include <string>
#include <string_view>

namespace mossgrove::extract {

// Characters that carry text: code points other than ASCII blanks, the no-break space and
// the full-width blank. A Han character counts one, like a letter.
int CountChars(std::string_view utf8);

// Sentence punctuation, full-width Chinese forms included: what separates running text
// from menus, link lists and captions.
int CountPunct(std::string_view utf8);

// Blanks (also no-break and full-width ones) folded to single spaces, ends trimmed.
std::string CollapseBlanks(std::string_view utf8);

} // namespace mossgrove::extract
