#pragma once

#include "base/records.h"
#include "engine/stagesteps.h"

#include <QList>
#include <QString>
#include <optional>

class QRandomGenerator;

namespace mossgrove {

class Clock;
struct EngineContext;

// The next list URL: the first line of the list with its step labels expanded (empty
// when they cannot be). The list is rotated in place: that line, with its advanced
// counters, moves to the end, each line followed by CR LF. Nothing when the list has no
// line. Stores nothing, so the rule editor's tests can use it too.
std::optional<QString> NextListUrl(QString& urllist, const Clock& clock);

// Takes the first list URL line, expands its step labels and rotates the line (with its
// advanced counters) to the end of the list, marking the rotation for saving. Empty
// listlink when no URL could be made.
bool BuildListUrls(EngineContext& ctx, TRDataFile& file);
// Saves a pending rotation of the list. The store saves it in the transaction of the
// entries it stores, so that a stage cut off before storing reads the same page again
// rather than skip it; a stage that stores nothing saves it on its own.
bool SaveListRotation(EngineContext& ctx, TRDataFile& file);

// The list page text; empty on failure. reached, when given, tells whether the page
// was fetched at all (an empty page was) or the access failed.
QString FetchListPage(EngineContext& ctx, TRDataFile& file, bool* reached = nullptr);
// The list area of the page (the whole page when the rule has no area rule).
QString ExtractListArea(const TRDataFile& file, const QString& page);
// The accepted entries of the list area.
bool ExtractListItems(const TRDataFile& file, const QString& area, ListItems& items, QRandomGenerator& rng);

// The list area in both forms. The rules match the narrow form; cutting the area out of
// the narrow page and handing that to the list rule converts a list page once, instead of
// page, area and area again.
struct ListArea
{
    QString text;
    QByteArray narrow;
};
ListArea CutListArea(const TRDataFile& file, const QString& page);
// ExtractListItems over the narrow form of the area.
bool ExtractNarrowListItems(const TRDataFile& file, const QByteArray& area, ListItems& items,
                            QRandomGenerator& rng);
// The narrow area alone: what the list stage needs when it goes straight on to the
// entries (an empty area when there is none).
QByteArray CutNarrowListArea(const TRDataFile& file, const QString& page);

// The order in which the matches of a list page are walked: top down for sort 0, bottom
// up for sort 1, shuffled for sort 2.
QList<int> ListWalkOrder(int count, int sort, QRandomGenerator& rng);
// How many entries a list page may give: all, or getnum when that is smaller.
int ListEntryLimit(int count, bool getall, int getnum);

} // namespace mossgrove
