#pragma once

#include "web/webconsole.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <optional>

namespace mossgrove {

// --web [ADDRESS:]PORT, --web-password-file FILE and --set-web-password.
QList<QCommandLineOption> WebConsoleOptions();
bool SetWebPasswordRequested(const QCommandLineParser& parser);

// "8080", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080"; without an address the console
// listens on 127.0.0.1. "localhost" stands for 127.0.0.1.
bool ParseListenAddress(const QString& text, QHostAddress* address, quint16* port);

// The web console's settings from the command line and the ini file: nothing when --web
// is not given; false with the message when a value is wrong or the password file
// cannot be read. The password of a file is hashed at once and never kept as given.
bool ReadWebConsoleConfig(const QCommandLineParser& parser, const QString& iniPath,
                          std::optional<WebConsoleConfig>* config, QString* error);

// Asks for the password twice (from the terminal without echo, or two lines of standard
// input) and stores its Argon2id hash in the ini file; an empty password removes it.
// Returns the process exit code: 0 stored, 1 the ini file could not be written, 2 the two
// entries differ.
int RunSetWebPassword(const QString& iniPath);

// The ini file's section and key of the stored hash.
inline constexpr const char* kWebIniSection = "web";
inline constexpr const char* kWebIniPasswordKey = "password";

} // namespace mossgrove
