#pragma once

#include "engine/extract/htmltree.h"

#include <string>
#include <vector>

namespace mossgrove::extract {

struct Rendered
{
    std::string html; // paragraphs, headings, lists, tables, pictures and links only
    std::string text; // one line per paragraph, heading, list item or table row
};

// The content as clean HTML and as text. Wrappers (div, span, font …) disappear; text set
// straight into a container becomes paragraphs, parted where the page put <br>; pictures
// keep their address (a lazy-loading attribute when src is a placeholder) and alt text,
// links their href.
Rendered Render(const std::vector<xmlNode*>& content);

} // namespace mossgrove::extract
