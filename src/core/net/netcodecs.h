#pragma once

#include <QByteArray>

// Small text decoders the network code needs before the rule language offers them in
// one place. They follow the same rules as the rule language's codecs so that a later
// switch changes nothing.
namespace mossgrove::netcodecs {

// Numeric character references (&#x4E2D; &#20013;) and the common named ones (&amp;
// &quot; &lt; &gt; &nbsp;) decoded into working-code-page bytes.
QByteArray DecodeCharacterReferences(const QByteArray& text);

// %XX escapes and "+" decoded; a run of escapes that is valid UTF-8 (and a multiple of
// three bytes long) is taken as UTF-8, any other run as working-code-page bytes.
QByteArray PercentDecode(const QByteArray& text);

// thunder://, flashget:// and qqdl:// links unwrapped; other links returned unchanged;
// an undecodable link gives an empty result.
QByteArray DecodeDownloadLink(const QByteArray& link);

// Bytes up to 0x20 removed from both ends.
QByteArray TrimBytes(const QByteArray& text);

} // namespace mossgrove::netcodecs
