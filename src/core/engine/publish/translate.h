#pragma once

#include "net/netcontext.h"

#include <QByteArray>
#include <QString>

namespace mossgrove {

struct TRDataPost;

// Where the two web translation services are reached: scheme and host, without a path.
// Program-wide; the environment variables MOSSGROVE_GOOGLE_TRANSLATE and
// MOSSGROVE_YOUDAO_TRANSLATE override the defaults, and tests point them at loopback
// stand-ins.
struct TranslationHosts
{
    QByteArray google;
    QByteArray youdao;
};
TranslationHosts& TranslationServiceHosts();

// The request mode of a language pair, empty when the service does not offer it.
QByteArray GoogleMode(int transLang);
QByteArray YoudaoMode(int transLang);

// One text through the service the publishing rule chose (transmod 0 Google, 1 Youdao,
// 2 local simplified/traditional conversion). accessDelay is the collection rule's
// delay before each web request; youdaoRule the extraction rule of the settings row.
// Empty means the translation failed (or the run was stopped); a language pair the
// service does not offer gives the text back unchanged.
QString Translate(NetworkContext& ctx, const TRDataPost& post, int accessDelay, const QString& youdaoRule,
                  const QString& text);

QString TranslateGoogle(NetworkContext& ctx, const QByteArray& mode, const QByteArray& utf8, int accessDelay);
QString TranslateYoudao(NetworkContext& ctx, const QByteArray& mode, const QByteArray& utf8, int accessDelay,
                        const QString& youdaoRule);

// The answer extraction of each service, exposed for tests.
QString ExtractGoogleAnswer(const QString& answer);
QString ExtractYoudaoAnswer(const QString& answer, const QString& youdaoRule);

} // namespace mossgrove
