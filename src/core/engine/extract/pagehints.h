#pragma once

#include "engine/extract/htmltree.h"

#include <QString>
#include <QStringList>

namespace mossgrove::extract {

// What a page says about its article outside the running text: <title>, OpenGraph and
// other meta tags, schema.org JSON-LD, <time> and itemprop markup.
struct PageHints
{
    QString docTitle;
    QString metaTitle; // og:title, headline, JSON-LD headline
    QString metaDate;  // the first stated publication time, as written
    QString metaAuthor;
    QString bodyText; // JSON-LD articleBody
    bool hasPassword = false;
};

// Reads the hints; must run before scripts and meta tags are removed.
PageHints CollectHints(xmlNode* root);

// The headline: a heading of the page that <title> begins with or contains, else the
// stated headline, else <title> without the site name it carries.
QString ChooseTitle(const PageHints& hints, const QStringList& headings);

// "yyyy-MM-dd HH:mm:ss" (or "yyyy-MM-dd" when no time of day is given) from the first
// date in text; empty when there is none.
QString FindDate(const QString& text);

// The author named in a byline ("作者：…", "记者 …", "文/…", "By …"); empty when none.
QString FindAuthor(const QString& text);

// The reporter news agencies name at the start of the first paragraph: "本报讯（记者 周宁）".
QString FindReporterInLead(const QString& lead);

} // namespace mossgrove::extract
