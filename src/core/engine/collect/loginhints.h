#pragma once

#include "base/records.h"

#include <QString>

namespace mossgrove {

// Whether a page asks for a password: what a site serves in place of the page asked for
// once the session a rule's cookies stand for has ended.
bool IsLoginForm(const QString& page);

// When the collection rule sends login cookies, a work-log hint that they may have
// expired and where to capture them again.
void LogCollectionLoginHint(const TRDataCj& rule);

// The same, at most once per article.
void HintCollectionLoginExpired(TRDataFile& file);

// The same for the publishing rule's cookies (simulated web publishing).
void HintPublishingLoginExpired(TRDataFile& file);

// A page fetched with the collection rule's cookies that is a login form: said in the
// work log with the hint.
void NoteCollectionLoginPage(TRDataFile& file, const QString& page);

} // namespace mossgrove
