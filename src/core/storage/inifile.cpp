/*
 * Keeps an ini file in memory as an ordered list of sections, each holding its key/value entries,
 * read once at construction. Reads search that list, and every write updates it and then rewrites
 * the whole file through QSaveFile. A missing file is not an error and yields no sections; only a
 * file that exists but cannot be opened sets the load error. Section and key names match without
 * regard to case everywhere, so repeated headers and keys collapse into their first occurrence.
 */
#include "storage/inifile.h"

#include "storage/database.h"
#include "storage/ownerfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace mossgrove {

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    // Loaded only here; later changes other programs make to the file are not seen by this object.
    load();
}

void IniFile::load()
{
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_loadError = f.errorString();
        return;
    }
    QByteArray data = f.readAll();
    // A UTF-8 byte-order mark is dropped so that the first header line is still recognised.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    Section* current = nullptr;
    for (const QByteArray& rawLine : data.split('\n')) {
        // Splitting on '\n' and then trimming also removes the '\r' of CRLF lines.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            // A repeated header continues the section already read under that name, in any letter
            // case.
            for (Section& s : m_sections) {
                if (sameName(s.name, name))
                    current = &s;
            }
            if (!current) {
                m_sections.append({name, {}});
                // current stays valid, because it is used only until the next header and the list
                // grows only at a header.
                current = &m_sections.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines before any header, and lines with no key before '=' (eq is 0 or -1), are skipped.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        bool seen = false;
        for (const Entry& e : current->entries)
            seen = seen || sameName(e.key, key);
        if (!seen) // the first of duplicate keys wins, as the profile functions read it
            current->entries.append({key, line.mid(eq + 1).trimmed()});
    }
}

bool IniFile::loadError(QString* error) const
{
    if (m_loadError.isEmpty())
        return false;
    if (error)
        *error = m_loadError;
    return true;
}

const IniFile::Entry* IniFile::find(const QString& section, const QString& key) const
{
    for (const Section& s : m_sections) {
        // Load and writeString merge same-named sections, so the first match decides; the returned
        // pointer stays valid only until the next write.
        if (!sameName(s.name, section))
            continue;
        for (const Entry& e : s.entries) {
            if (sameName(e.key, key))
                return &e;
        }
    }
    return nullptr;
}

bool IniFile::hasSection(const QString& section) const
{
    return std::any_of(m_sections.cbegin(), m_sections.cend(),
                       [&](const Section& s) { return sameName(s.name, section); });
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const Entry* e = find(section, key);
    return e ? e->value : fallback;
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const
{
    const Entry* e = find(section, key);
    if (!e)
        return fallback;
    bool ok = false;
    QString v = e->value;
    const int n =
        v.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? n : fallback;
}

QDateTime IniFile::readDateTime(const QString& section, const QString& key, const QDateTime& fallback) const
{
    const Entry* e = find(section, key);
    if (!e)
        return fallback;
    // The value must be in kDateTimeFormat; anything ParseDateTime cannot read gives the fallback.
    const QDateTime t = ParseDateTime(e->value);
    return t.isValid() ? t : fallback;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value, QString* error)
{
    Section* target = nullptr;
    for (Section& s : m_sections) {
        if (sameName(s.name, section))
            target = &s;
    }
    if (!target) {
        m_sections.append({section, {}});
        target = &m_sections.last();
    }
    // A line break would split the value into a bogus key; the profile functions store one line.
    QString clean = value;
    // "a\r\nb" is stored as "a  b".
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    bool replaced = false;
    for (Entry& e : target->entries) {
        if (sameName(e.key, key)) {
            e.value = clean;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        target->entries.append({key, clean});
    // Memory is updated before saving, so a failed save leaves the new value in memory while the
    // file keeps the old text.
    return save(error);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value, QString* error)
{
    return writeString(section, key, QString::number(value), error);
}

bool IniFile::writeDateTime(const QString& section, const QString& key, const QDateTime& value,
                            QString* error)
{
    return writeString(section, key, FormatDateTime(value), error);
}

bool IniFile::save(QString* error) const
{
    QByteArray out;
    for (const Section& s : m_sections) {
        // Comment lines and blank lines from the loaded file are not kept; sections and keys are
        // written in their stored order with CRLF line ends and a blank line after each section.
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const Entry& e : s.entries)
            out += e.key.toUtf8() + '=' + e.value.toUtf8() + "\r\n";
        out += "\r\n";
    }
    // Whether the file already existed is recorded before the save and passed on to
    // KeepNewFileOwnerOnly.
    const bool existed = QFileInfo::exists(m_path);
    QSaveFile f(m_path);
    if (f.open(QIODevice::WriteOnly))
        KeepNewFileOwnerOnly(f, existed);
    // QSaveFile replaces the file only at commit, so a failed open, short write or failed commit
    // leaves the previous file as it was.
    if (!f.isOpen() || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace mossgrove
