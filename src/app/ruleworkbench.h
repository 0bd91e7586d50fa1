#pragma once

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace mossgrove {

class AppSession;

// The console's rule workbench: the collection rule editor's step-by-step tests on a
// stored rule, printed as the editor's information window shows them.
QList<QCommandLineOption> RuleWorkbenchOptions();
bool RuleWorkbenchRequested(const QCommandLineParser& parser);
// "--step item NAME" and "--step tidy NAME" take the rest of the arguments as the name.
bool RuleWorkbenchStepTakesName(const QCommandLineParser& parser);
// The exit code: 0 the test reached its result, 2 wrong arguments, 4 no such rule,
// 8 the test stopped with its error message.
int RunRuleWorkbench(const QCommandLineParser& parser, AppSession& session);

} // namespace mossgrove
