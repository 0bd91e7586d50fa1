#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace mossgrove {

// Mossgrove.ini in Windows ini syntax: [section] headers and key=value lines, section
// and key names compared without regard to ASCII case, values taken verbatim after the
// first '='. Every write goes to disk at once (atomically), as the classic profile
// functions do, so a crash never loses counters written earlier. Read failures give
// the default; write failures return false with *error set.
class IniFile
{
public:
    explicit IniFile(QString path);

    QString path() const { return m_path; }
    bool loadError(QString* error) const;

    QString readString(const QString& section, const QString& key, const QString& fallback = {}) const;
    int readInteger(const QString& section, const QString& key, int fallback) const;
    QDateTime readDateTime(const QString& section, const QString& key, const QDateTime& fallback) const;
    bool hasSection(const QString& section) const;

    bool writeString(const QString& section, const QString& key, const QString& value,
                     QString* error = nullptr);
    bool writeInteger(const QString& section, const QString& key, int value, QString* error = nullptr);
    bool writeDateTime(const QString& section, const QString& key, const QDateTime& value,
                       QString* error = nullptr);

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    void load();
    bool save(QString* error) const;
    const Entry* find(const QString& section, const QString& key) const;

    QString m_path;
    QString m_loadError;
    QList<Section> m_sections;
};

} // namespace mossgrove
