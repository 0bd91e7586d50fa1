#pragma once

#include "engine/stagesteps.h"

namespace mossgrove::test {

// The controller needs its steps before the publishing steps can see the controller's
// run state: it gets this forwarder, which is pointed at the real steps afterwards.
struct ForwardingPublishing : PublishingSteps
{
    PublishingSteps* target = nullptr;
    bool CheckDuplicate(TRDataFile& f) override { return target->CheckDuplicate(f); }
    bool DownloadAttachments(TRDataFile& f) override { return target->DownloadAttachments(f); }
    void ResolvePostParameters(TRDataFile& f) override { target->ResolvePostParameters(f); }
    bool UploadAttachments(TRDataFile& f) override { return target->UploadAttachments(f); }
    bool PublishArticle(TRDataFile& f) override { return target->PublishArticle(f); }
    bool PublishWithReplies(TRDataFile& f) override { return target->PublishWithReplies(f); }
};

} // namespace mossgrove::test
