/*
 * Keeps the event loop alive past exceptions thrown from event handlers and writes them to the
 * work log in red.
 */
#include "main/application.h"

#include "base/log.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace mossgrove {

MossgroveApplication::MossgroveApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// After a caught exception the event counts as not handled and false is returned.
bool MossgroveApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportUnhandledException(e);
    } catch (...) {
        ReportUnknownException();
    }
    return false;
}

// typeid of the reference gives the object's dynamic class. The demangled name is allocated with
// malloc and freed by the unique_ptr, and if demangling fails the raw mangled name is returned.
QString ExceptionClassName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : mangled);
}

void ReportUnhandledException(const std::exception& e)
{
    LogLine(Pane::Info,
            QStringLiteral("错误：(") + ExceptionClassName(e) + QStringLiteral(")") +
                QString::fromUtf8(e.what()),
            LogColour::Red);
}

void ReportUnknownException()
{
    LogLine(Pane::Info, QStringLiteral("错误：(未知异常)"), LogColour::Red);
}

} // namespace mossgrove
