#pragma once

#include <QString>
#include <QStringList>

class QSaveFile;

namespace mossgrove {

// The database, the ini file, their logs and backups, and exported publishing rules hold
// site account passwords, FTP and proxy passwords and login cookies: files the program
// creates for them are readable by their owner only, whatever the umask. Files that
// already exist keep the mode their owner gave them.

// Creates an empty file of mode 0600; false (with the reason) when it cannot, also when
// it exists already.
bool CreateOwnerOnlyFile(const QString& path, QString* error = nullptr);
// For a QSaveFile just opened: when it will create its file, the new file is made
// owner-only; a file it replaces keeps its mode.
void KeepNewFileOwnerOnly(QSaveFile& file, bool existedBefore);
// Which of the files exist and can be read by users other than their owner.
QStringList ReadableByOthers(const QStringList& paths);
// The program folder's files that may hold passwords: the database file (when the store
// is a file) with its -wal and -shm files, the ini file and the upgrade backups.
QStringList SecretFiles(const QString& programFolder, const QString& databaseFile);
// The work log's one warning about those of them that others can read; empty when none.
QString ReadableByOthersWarning(const QString& programFolder, const QString& databaseFile);

} // namespace mossgrove
