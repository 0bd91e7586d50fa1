#pragma once

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace mossgrove {

class AppSession;

// The console's rule proposals: from a list URL alone, the list rules (ranked, each
// checked by the engine's list analysis, on the list's second page too when it has one),
// the entries they find, and the data item rules proposed from a few of its articles;
// with --save NAME the first proposal is stored as a new collection rule.
QList<QCommandLineOption> ProposeOptions();
bool ProposeRequested(const QCommandLineParser& parser);
// The exit code: 0 proposed (and saved), 2 wrong arguments, 7 the rule could not be
// saved, 11 the page could not be fetched or holds no list of article links.
int RunPropose(const QCommandLineParser& parser, AppSession& session);

} // namespace mossgrove
