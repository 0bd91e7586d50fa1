#include "engine/stagesteps.h"

#include "base/log.h"
#include "rules/codepage.h"

namespace mossgrove {

bool PendingCollectionSteps::BuildListUrls(TRDataFile& file)
{
    // The first list URL as written; tags are not expanded yet.
    const QStringList lines = SplitLines(file.cj.Urllist);
    file.listlink = lines.isEmpty() ? QString() : TrimControl(lines.first());
    return !file.listlink.isEmpty();
}

bool PendingPublishingSteps::PublishArticle(TRDataFile&)
{
    LogLine(Pane::Info, QStringLiteral("错误：发布功能尚未接入，文章没有发送到目标网站"), LogColour::Red);
    return false;
}

} // namespace mossgrove
