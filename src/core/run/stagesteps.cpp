#include "run/stagesteps.h"

#include "rules/codepage.h"

namespace mossgrove {

bool PendingCollectionSteps::BuildListUrls(TRDataFile& file)
{
    // The first list URL as written; tags are not expanded yet.
    const QStringList lines = SplitLines(file.cj.Urllist);
    file.listlink = lines.isEmpty() ? QString() : TrimControl(lines.first());
    return !file.listlink.isEmpty();
}

} // namespace mossgrove
