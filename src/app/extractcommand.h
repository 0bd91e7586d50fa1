#pragma once

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace mossgrove {

// The console's rule-free extraction: the article of each page named on the command line
// (a file, or an http/https address fetched as the engine fetches pages), printed for a
// reader or as one JSON object per page and line.
QList<QCommandLineOption> ExtractOptions();
bool ExtractRequested(const QCommandLineParser& parser);
// The exit code: 0 every page gave an article, 2 no page named, 9 a page could not be
// read or holds no article (the others are still printed).
int RunExtract(const QCommandLineParser& parser);

} // namespace mossgrove
