#pragma once

#include <QApplication>
#include <exception>

namespace mossgrove {

// The windowed program's application object. An exception that escapes an event
// handler must not end the program with half-written work: it is reported in the work
// log and the event loop goes on.
class MossgroveApplication : public QApplication
{
    Q_OBJECT
public:
    MossgroveApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// "错误：(" + class + ")" + message, in red, in the work log.
void ReportUnhandledException(const std::exception& e);
void ReportUnknownException();

// The readable class name of an exception object.
QString ExceptionClassName(const std::exception& e);

} // namespace mossgrove
