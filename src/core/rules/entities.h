#pragma once

#include <QStringView>
#include <span>

namespace mossgrove {

struct NamedEntity
{
    const char16_t* name; // with & and ;
    char16_t code;
};

// The 252 character entity references of HTML 4.01 in the order they are applied:
// &amp; &quot; &lt; &gt;, the rest of the special set, the symbol set, the Latin-1 set.
// &nbsp; stands for a plain blank here.
std::span<const NamedEntity> NamedEntities();

} // namespace mossgrove
