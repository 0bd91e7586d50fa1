#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// Simplified to traditional Chinese characters (or back) with ICU's transliterators.
// The text comes back unchanged when ICU cannot provide the transliterator.
QString ConvertChinese(const QString& text, bool toTraditional);

// What happens to Private Use characters (U+E000..U+F8FF) the code page maps to its
// user-defined area: bytes there, or references because readers disagree about them.
enum class PrivateUse
{
    AsBytes,
    AsReferences
};

// Text in a legacy code page (an ICU converter name such as "windows-936"); every
// character the code page cannot hold becomes a decimal character reference "&#N;", as a
// browser sends it from a form on such a page: lossless, and valid in that code page.
QByteArray EncodeWithReferences(const QString& text, const char* codePage, PrivateUse privateUse);

// The bytes a target site receives for a parameter name or value under the publishing
// rule's code page setting (0..9). Values that went through a translation are already
// proper text in the working code page, so most settings just send them as UTF-8. GBK
// and Big5 targets receive strict GBK (code page 936) and Big5 (code page 950), with
// references for the rest.
QByteArray EncodeForTarget(bool translated, int codePage, const QString& text);

// An answer of the target site as text: UTF-8 when the page declares it, else strict
// UTF-8 when the bytes are valid UTF-8, else the working code page; trimmed.
QString DecodeAnswerText(const QByteArray& raw);

// DecodeAnswerText, written to the answers pane, then with leading and trailing '?'
// removed: the form every verdict on an answer is taken from.
QString DecodeResponse(const QByteArray& raw);

} // namespace mossgrove
