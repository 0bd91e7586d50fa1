#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// Simplified to traditional Chinese characters (or back) with ICU's transliterators.
// The text comes back unchanged when ICU cannot provide the transliterator.
QString ConvertChinese(const QString& text, bool toTraditional);

// The bytes a target site receives for a parameter name or value under the publishing
// rule's code page setting (0..9). Values that went through a translation are already
// proper text in the working code page, so most settings just send them as UTF-8.
QByteArray EncodeForTarget(bool translated, int codePage, const QString& text);

// An answer of the target site as text: UTF-8 when the page declares it, else strict
// UTF-8 when the bytes are valid UTF-8, else the working code page; trimmed.
QString DecodeAnswerText(const QByteArray& raw);

// DecodeAnswerText, written to the answers pane, then with leading and trailing '?'
// removed: the form every verdict on an answer is taken from.
QString DecodeResponse(const QByteArray& raw);

} // namespace mossgrove
