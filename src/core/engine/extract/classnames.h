#pragma once

#include "engine/extract/htmltree.h"

namespace mossgrove::extract {

// What the class and id of an element say about it: a name like "content" or "article"
// points to running text, one like "comment", "share" or "related" to page furniture.
enum class NameHint
{
    None,
    Positive,
    Negative,
    StrongNegative
};
NameHint HintOf(const xmlNode* n);

// Score weight from the class and id, as a scoring pass adds it to a candidate.
int NameWeight(const xmlNode* n);

// Removes what is never article text anywhere in the page: scripts, styles, frames,
// form controls, navigation, asides, footers, comments, hidden elements and every element
// whose class or id names page furniture (unless it also names content).
void RemoveFurniture(xmlNode* root);

// A caption such as "相关阅读" or "网友评论（3）" that heads page furniture.
bool IsFurnitureCaption(std::string_view caption);

bool IsBlockTag(std::string_view tag);
bool IsHeadingTag(std::string_view tag);

} // namespace mossgrove::extract
