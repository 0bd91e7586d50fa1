#pragma once

#include "base/records.h"
#include "engine/enginecontext.h"
#include "engine/publish/targetcertificate.h"
#include "engine/stagesteps.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace mossgrove {

class FtpUploader;

// One file an article saved: the URL it will have on the target site and its name in
// the article's download folder. Kept as a list so that no character of a name can
// split an entry.
struct SavedFile
{
    QString url;
    QString localName;
};

// The real processing and publishing steps of the article stage: duplicate check,
// attachments with watermark, parameter composition, FTP upload, publishing and replies.
class EnginePublishingSteps : public PublishingSteps
{
public:
    explicit EnginePublishingSteps(EngineContext& ctx);
    ~EnginePublishingSteps() override;
    EnginePublishingSteps(const EnginePublishingSteps&) = delete;
    EnginePublishingSteps& operator=(const EnginePublishingSteps&) = delete;

    void UsePlan(const TRDataPlan* plan) override { m_plan = plan; }
    bool CheckDuplicate(TRDataFile& file) override;
    bool DownloadAttachments(TRDataFile& file) override;
    void ResolvePostParameters(TRDataFile& file) override;
    bool UploadAttachments(TRDataFile& file) override;
    bool PublishArticle(TRDataFile& file) override;
    bool PublishWithReplies(TRDataFile& file) override;

    // The files the last DownloadAttachments saved, in order.
    const QList<SavedFile>& savedFiles() const { return m_saved; }

private:
    struct Encoded;
    bool publish(TRDataFile& file, bool withReplies);
    QString translate(const TRDataFile& file, const QString& text);
    bool encodeParameter(TRDataFile& file, const QString& name, QString value, QList<QByteArray>& body);
    bool sendReplies(TRDataFile& file, QList<QByteArray>& body, const QStringList& replies,
                     const QString& answer);
    RequestOptions requestOptions(const TRDataFile& file, bool withReferer, const QByteArray& url);
    TRDataPlan articlePlan(const TRDataFile& file) const;

    EngineContext& m_ctx;
    std::unique_ptr<FtpUploader> m_ftp;
    TargetCertificate m_certificate;
    int m_savedArticle = -1;
    QList<SavedFile> m_saved;
    const TRDataPlan* m_plan = nullptr;
};

// Bits of the publishing steps that tests check on their own.
namespace publish {
// Lines of name=value; setting replaces the line of that name (exact), an empty value
// removes it, a new name is appended.
void SetLine(QList<QByteArray>& lines, const QByteArray& name, const QByteArray& value);
// A form pair ready for the body: both parts in the target's code page, URL-encoded.
QByteArray EncodePair(int codePage, const QString& name, const QString& value, bool translated);
// The verdict on a duplicate check answer: 1 the target has it, 0 not, -1 invalid.
int CheckVerdict(const QString& answer);
// Whether a publish answer counts as success (isloginpost, postokcode rules).
bool PublishAccepted(const TRDataPost& post, const QString& answer);
} // namespace publish

} // namespace mossgrove
