#pragma once

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace mossgrove {

// Rules moved between stores as the import and export window's text files: a rule made
// on a desktop reaches a server without windows this way.
QList<QCommandLineOption> RuleTransferOptions();
bool RuleTransferRequested(const QCommandLineParser& parser);
// The exit code: 0 done, 1 the store cannot be used, 2 wrong arguments, 4 no such rule,
// tidy group or group, 7 the database refused, 9 the rule file cannot be read or written
// or its text is refused (also a name taken without --overwrite or --rename).
int RunRuleTransfer(const QCommandLineParser& parser, const QString& storeAddress);

} // namespace mossgrove
