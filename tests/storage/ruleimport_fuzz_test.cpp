// Hostile rule files: whatever a file holds, an import that does not succeed leaves the
// store as it was, and a refused section is named with its line. The cases are drawn
// from a fixed seed, so a failure repeats.

#include "rules/codepage.h"
#include "storage/ruleimport.h"
#include "storage/ruletext.h"
#include "support/testdb.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

// A fixed export time, so two exports of the same rule compare equal as text.
const QDateTime kWhen(QDate(2026, 12, 12), QTime(8, 30));

// Every row of the rule tables and the groups, as text.
QStringList Snapshot(const QSqlDatabase& db)
{
    // Rows are ordered by their first column, and a null is kept apart from empty text, so any
    // added, removed or changed row changes the list.
    QStringList out;
    for (const char* table : {"rule_c", "rule_key", "rule_post", "glist"}) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
        while (q.next()) {
            QStringList values{QLatin1String(table)};
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            out << values.join(u'|');
        }
    }
    return out;
}

// Lowest group id of the kind's type, or 0 when there is none.
int FirstGroup(const QSqlDatabase& db, RuleKind kind)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type = ? ORDER BY g_id LIMIT 1"));
    q.addBindValue(RuleKindCode(kind));
    q.exec();
    return q.next() ? q.value(0).toInt() : 0;
}

// A stored publishing rule with something in every column, exported: the text every
// hostile variant starts from. The rule itself stays in the store, so that a name taken
// is part of what must survive.
struct Source
{
    TestFolder folder;
    RuleKind kind = RuleKind::Publishing;
    QString text;
    int group = 0;

    // Fills every column after the first with a value of its kind. Text values mix quotes, CR/LF,
    // bracketed markers, a CJK character and an emoji, repeated four times, so the export has to
    // carry each of them.
    Source()
    {
        const QSqlDatabase db = folder.db();
        group = FirstGroup(db, kind);
        QVariantMap row;
        const QList<RuleColumn> columns = RuleTableColumns(db, kind);
        for (qsizetype i = 1; i < columns.size(); ++i) {
            const RuleColumn& c = columns[i];
            switch (c.kind) {
            case ColumnKind::Text:
                row.insert(c.name, QStringLiteral("%1 值'\"\r\n<@a@>b<@/a@> 🌿").arg(c.name).repeated(4));
                break;
            case ColumnKind::Integer:
                row.insert(c.name, qlonglong(i));
                break;
            case ColumnKind::Real:
                row.insert(c.name, 0.5 * double(i));
                break;
            case ColumnKind::YesNo:
                row.insert(c.name, int(i % 2));
                break;
            }
        }
        // Set after the loop so they override whatever the loop put in those columns.
        row.insert(QStringLiteral("name"), QStringLiteral("目标站"));
        row.insert(QStringLiteral("g_id"), group);
        // The export of the freshly inserted row. The row stays in the store, so the name is
        // already taken when the variants are imported.
        text = *ExportRuleText(db, kind, folder.insert(RuleTableName(kind), row), kWhen);
    }
};

// 1-based line of a character offset, found by counting the newlines before it: offset 0 gives 1,
// and the offset just past the first '\n' gives 2.
int LineOfOffset(const QString& text, qsizetype at)
{
    return int(text.left(at).count(u'\n')) + 1;
}

// The line number the message names, or 0.
int NamedLine(const QString& message)
{
    // Captures the digits inside the line marker; with no match the capture is empty and toInt
    // gives 0.
    static const QRegularExpression pattern(QStringLiteral("第(\\d+)行"));
    return pattern.match(message).captured(1).toInt();
}

class HostileFiles : public ::testing::Test
{
protected:
    Source m_source;
    QTemporaryDir m_dir;
    // Counts files written, so each variant gets its own numbered file in m_dir.
    int m_files = 0;

    // Imports the file's bytes as the console does (read, then import, name taken
    // overwritten), expecting a refusal that changes nothing. Returns the message.
    QString expectRefused(const QByteArray& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        const QString path = m_dir.filePath(QString::number(++m_files) + QStringLiteral(".txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const QStringList before = Snapshot(m_source.folder.db());
        QString message;
        // If ReadRuleFile refuses the file, its message is returned as is. Otherwise the import
        // runs and its message replaces it. The callback always agrees to overwrite a taken name,
        // so a refusal cannot come from the name clash.
        if (const std::optional<QString> text = ReadRuleFile(path, &message)) {
            const RuleImportResult r =
                ImportRuleText(m_source.folder.db(), m_source.kind, *text, m_source.group,
                               [](const QString&) -> std::optional<bool> { return true; });
            EXPECT_NE(r.status, RuleImportResult::Status::Imported) << r.name.toStdString();
            message = r.message;
        }
        // The store must match its earlier snapshot exactly, whichever path refused.
        EXPECT_EQ(Snapshot(m_source.folder.db()), before);
        return message;
    }

    // The source text in the narrow codepage via ToNarrow.
    QByteArray gbk() const { return ToNarrow(m_source.text); }
};

TEST_F(HostileFiles, TruncatedAnywhereIsRefusedAtALineItHas)
{
    const QString& text = m_source.text;
    // Every cut is at most lastTag, and left(cut) stops before that index, so each truncation
    // loses at least the final ']'.
    const qsizetype lastTag = text.lastIndexOf(u']');
    std::mt19937 random(20261213);
    // Every line end, and as many cuts at random characters.
    QList<qsizetype> cuts;
    // One cut just after each line end before that bracket, then as many random cuts from 1 to
    // lastTag. The fixed seed repeats them on every run.
    for (qsizetype at = text.indexOf(u'\n'); at >= 0 && at < lastTag; at = text.indexOf(u'\n', at + 1))
        cuts << at + 1;
    const qsizetype lines = cuts.size();
    for (qsizetype i = 0; i < lines; ++i)
        cuts << std::uniform_int_distribution<qsizetype>(1, lastTag)(random);
    for (const qsizetype cut : cuts) {
        const QString part = text.left(cut);
        const QString message = expectRefused(ToNarrow(part), "cut at " + std::to_string(cut));
        // Cut inside the header the text is no rule text (or has no name): nothing to name.
        if (part.contains(QStringLiteral("[/name]"))) {
            const int line = NamedLine(message);
            EXPECT_GE(line, 1) << message.toStdString();
            // The named line must exist in the truncated text, so it can be no later than the
            // text's last line.
            EXPECT_LE(line, LineOfOffset(part, part.size())) << message.toStdString();
        }
    }
}

TEST_F(HostileFiles, BinaryAndOversizedFiles)
{
    std::mt19937 random(7);
    // size bytes, each drawn uniformly from low to high inclusive.
    const auto noise = [&](qsizetype size, int low, int high) {
        QByteArray bytes(size, '\0');
        std::uniform_int_distribution<int> byte(low, high);
        for (char& b : bytes)
            b = char(byte(random));
        return bytes;
    };
    expectRefused(noise(64 * 1024, 0, 255), "random bytes");
    expectRefused(gbk().left(200) + noise(4096, 0, 255), "a header, then random bytes");
    // A valid rule text behind 100 MB of spaces, so the refusal must come from size, not from the
    // rule.
    expectRefused(QByteArray(100 * 1024 * 1024, ' ') + gbk(), "100 MB");
    // One byte past kMaxRuleFileBytes; the message states the limit.
    EXPECT_TRUE(expectRefused(QByteArray(kMaxRuleFileBytes + 1, '\n'), "just over the limit")
                    .contains(QStringLiteral("16 MB")));

    // Bytes that are neither base64 nor line breaks, put into a random line of a random
    // section: that line is named.
    const QStringList lines = m_source.text.split(QStringLiteral("\r\n"));
    // Indices of lines that are neither empty, comments nor tags, which are the section bodies.
    QList<int> bodyLines;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty() && !lines[i].startsWith(u'#') && !lines[i].startsWith(u'['))
            bodyLines << i;
    }
    ASSERT_FALSE(bodyLines.isEmpty());
    for (int round = 0; round < 40; ++round) {
        const int line = bodyLines[std::uniform_int_distribution<qsizetype>(0, bodyLines.size() - 1)(random)];
        QList<QByteArray> bytes;
        for (const QString& l : lines)
            bytes << ToNarrow(l);
        QByteArray& target = bytes[line];
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, target.size())(random);
        // Junk is 1 to 7 high bytes (0x80 to 0xff); every third round it is instead 1 to 5 control
        // bytes (0x01 to 0x08).
        QByteArray junk = noise(1 + round % 7, 0x80, 0xff);
        if (round % 3 == 0)
            junk = noise(1 + round % 5, 0x01, 0x08);
        target.insert(at, junk);
        const QString message = expectRefused(bytes.join("\r\n"), "junk in line " + std::to_string(line + 1));
        // line indexes the split list from 0, while messages count lines from 1.
        EXPECT_EQ(NamedLine(message), line + 1) << message.toStdString();
    }
}

TEST_F(HostileFiles, EveryEncodingTheWindowReadsImportsTheSameRule)
{
    const QString& text = m_source.text;
    // Encodes the text with a byte-order mark written first.
    const auto encode = [&](QStringConverter::Encoding e) {
        QStringEncoder encoder(e, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    // Each encoding must import the same rule. This is checked by exporting it again from the
    // target store and matching the source text exactly.
    const struct
    {
        const char* what;
        QByteArray bytes;
    } accepted[] = {
        {"GB18030, undeclared", gbk()},
        {"UTF-8 with a mark", encode(QStringConverter::Utf8)},
        {"UTF-8 without a mark", text.toUtf8()},
        {"UTF-16LE", encode(QStringConverter::Utf16LE)},
        {"UTF-16BE", encode(QStringConverter::Utf16BE)},
        {"UTF-32LE", encode(QStringConverter::Utf32LE)},
        {"UTF-32BE", encode(QStringConverter::Utf32BE)},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.what);
        const QString path = m_dir.filePath(QString::fromLatin1(c.what));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // A fresh store per encoding, so the source rule's name is free there.
        TestFolder target;
        const std::optional<QString> read = ReadRuleFile(path);
        ASSERT_TRUE(read);
        const RuleImportResult r = ImportRuleText(target.db(), m_source.kind, *read, m_source.group, {});
        ASSERT_EQ(r.status, RuleImportResult::Status::Imported) << r.message.toStdString();
        EXPECT_EQ(*ExportRuleText(target.db(), m_source.kind, r.ruleId, kWhen), text);
    }

    // Declared one way, written another; or a wide encoding with no mark at all.
    QByteArray lying = gbk();
    // FF FE, the UTF-16LE byte-order mark, placed ahead of GB18030 bytes.
    lying.prepend("\xFF\xFE");
    expectRefused(lying, "GB18030 behind a UTF-16 mark");
    // mid(2) drops the two-byte mark the encoder wrote.
    QByteArray wide = encode(QStringConverter::Utf16LE).mid(2);
    expectRefused(wide, "UTF-16 without a mark");
    // EF BB BF is the UTF-8 byte-order mark.
    expectRefused("\xEF\xBB\xBF" + gbk(), "GB18030 behind a UTF-8 mark");
}

TEST_F(HostileFiles, DoubledAndMissingSections)
{
    const QString& text = m_source.text;
    // Section names come from every line that holds only an opening tag. CRs are removed first so
    // the multiline anchors match at CRLF line ends.
    const QStringList tags = [&] {
        QStringList out;
        static const QRegularExpression open(QStringLiteral("^\\[([a-z0-9_]+)\\]$"),
                                             QRegularExpression::MultilineOption);
        for (auto it = open.globalMatch(QString(text).remove(u'\r')); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }();
    // A minimum count proves the pattern found the sections at all.
    ASSERT_GT(tags.size(), 20);
    for (const QString& tag : tags) {
        const QString open = u'[' + tag + u']';
        const QString close = QStringLiteral("[/") + tag + u']';
        const qsizetype from = text.indexOf(open);
        // to points just past the first closing tag of this section.
        const qsizetype to = text.indexOf(close) + close.size();

        // Doubled at the end, with another value: the second one is named.
        const QString doubled = text + QStringLiteral("\r\n") + open + QStringLiteral("\r\nMQ==\r\n") + close;
        const QString message = expectRefused(ToNarrow(doubled), "doubled " + tag.toStdString());
        EXPECT_EQ(NamedLine(message), LineOfOffset(doubled, doubled.lastIndexOf(open)))
            << message.toStdString();
        EXPECT_TRUE(message.contains(open)) << message.toStdString();

        // Left out while the header still counts it: the end of the text is named.
        QString missing = text;
        // Removes the section from its opening tag through its closing tag, plus the CRLF that
        // follows (+2).
        missing.remove(from, to - from + 2);
        const QString why = expectRefused(ToNarrow(missing), "missing " + tag.toStdString());
        // A missing name is checked only for refusal; every other missing section must name the
        // line where the trimmed text ends.
        if (tag != QLatin1String("name")) {
            EXPECT_EQ(NamedLine(why), LineOfOffset(missing, missing.trimmed().size())) << why.toStdString();
        }
        // An open tag with no close is named where it opens.
        QString unclosed = text;
        // Removes every copy of the closing tag, leaving the section open to the end of the text.
        unclosed.replace(close, QString());
        const QString cut = expectRefused(ToNarrow(unclosed), "unclosed " + tag.toStdString());
        EXPECT_EQ(NamedLine(cut), LineOfOffset(unclosed, unclosed.indexOf(open))) << cut.toStdString();
    }
}

TEST_F(HostileFiles, NamesAndNumbersTheStoreCannotHold)
{
    const QString& text = m_source.text;
    const QList<RuleColumn> columns = RuleTableColumns(m_source.folder.db(), m_source.kind);
    // Replaces one section's value.
    const auto with = [&](const QString& tag, const QString& value) {
        const QString open = u'[' + tag + QStringLiteral("]\r\n");
        const qsizetype from = text.indexOf(open) + open.size();
        // Stops at the CRLF before the closing tag, so only the body changes.
        const qsizetype to = text.indexOf(QStringLiteral("\r\n[/") + tag + u']', from);
        QString out = text;
        out.replace(from, to - from, QString::fromLatin1(ToNarrow(value).toBase64()));
        return out;
    };
    // A refusal must name the line of the opening tag and quote the tag itself.
    const auto expectLine = [&](const QString& bad, const QString& tag, const std::string& what) {
        const QString message = expectRefused(ToNarrow(bad), what);
        EXPECT_EQ(NamedLine(message), LineOfOffset(bad, bad.indexOf(u'[' + tag + u']')))
            << message.toStdString();
        EXPECT_TRUE(message.contains(u'[' + tag + u']')) << message.toStdString();
    };

    // The first name is split into two literals so the hex escape ends after \x01 instead of
    // taking in the b. The others bring terminal escapes, a line break, a tab and DEL.
    for (const char* name : {"a\x01"
                             "b",
                             "\x1b[31m红\x1b[0m", "a\r\nb", "tab\there", "del\x7f"})
        expectLine(with(QStringLiteral("name"), QString::fromUtf8(name)), QStringLiteral("name"), name);
    // One character over kMaxRuleNameLength.
    expectLine(with(QStringLiteral("name"), QStringLiteral("长").repeated(kMaxRuleNameLength + 1)),
               QStringLiteral("name"), "a name too long");

    int integers = 0;
    for (const RuleColumn& c : columns.mid(1)) {
        // Tags are the lowercased column names.
        const QString tag = c.name.toLower();
        if (tag == QLatin1String("g_id"))
            continue; // the importer's choice, never the text's
        QStringList values;
        switch (c.kind) {
        case ColumnKind::Integer:
            ++integers;
            // Just outside the column's own range, beyond 64 bits, trailing letters and hex
            // notation.
            values = {QString::number(c.maximum + 1), QString::number(c.minimum - 1),
                      QStringLiteral("99999999999999999999"), QStringLiteral("12abc"),
                      QStringLiteral("0x10")};
            break;
        case ColumnKind::Real:
            // Infinity, NaN, an exponent out of double's range and a non-Latin character.
            values = {QStringLiteral("inf"), QStringLiteral("nan"), QStringLiteral("1e999"),
                      QStringLiteral("一")};
            break;
        case ColumnKind::YesNo:
            values = {QStringLiteral("maybe"), QStringLiteral("99999999999999999999")};
            break;
        case ColumnKind::Text:
            continue;
        }
        for (const QString& v : values)
            expectLine(with(tag, v), tag, tag.toStdString() + " = " + v.toStdString());
    }
    // More than three integer columns must have been tried, so the loop cannot pass with nothing
    // checked.
    EXPECT_GT(integers, 3);

    // Quotes are data, and tags in the name are no sections (the header comment shows
    // it): the rule comes in under that very name.
    TestFolder target;
    // Quotes and a bracketed tag inside the value, all of which must stay plain name text.
    const QString quoted = QStringLiteral("x' OR '1'='1\" -- [charset]");
    const RuleImportResult r =
        ImportRuleText(target.db(), m_source.kind, with(QStringLiteral("name"), quoted), 1, {});
    ASSERT_EQ(r.status, RuleImportResult::Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.name, quoted);
}

} // namespace
