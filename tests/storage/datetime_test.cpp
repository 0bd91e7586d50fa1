// Date-times as the store keeps them: the stored text form is read without Qt's general
// parser, and must give what that parser gives.
#include "storage/database.h"

#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// What the store has always made of a text.
QDateTime generalParse(const QString& text)
{
    const QString s = text.trimmed();
    QDateTime t = QDateTime::fromString(s, QString::fromLatin1(kDateTimeFormat));
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    return t;
}

void expectSameAsGeneralParse(const QString& text)
{
    const QDateTime expected = generalParse(text);
    const QDateTime got = ParseDateTime(QVariant(text));
    EXPECT_EQ(got.isValid(), expected.isValid()) << text.toStdString();
    EXPECT_EQ(got, expected) << text.toStdString();
    EXPECT_EQ(got.timeSpec(), expected.timeSpec()) << text.toStdString();
    EXPECT_EQ(got.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs)) << text.toStdString();
}

} // namespace

TEST(StoredDateTime, ReadsAsTheGeneralParseDoes)
{
    const char* const texts[] = {
        // The stored form, at the edges of its fields.
        "2024-05-06 07:08:09",
        "2026-12-31 23:59:59",
        "2000-01-01 00:00:00",
        "1970-01-01 00:00:00",
        "0001-01-01 00:00:00",
        "9999-12-31 23:59:59",
        "2024-02-29 12:00:00",
        "  2024-05-06 07:08:09\t",
        // Dates and times that do not exist.
        "2023-02-29 12:00:00",
        "2024-13-01 00:00:00",
        "2024-00-10 00:00:00",
        "2024-04-31 00:00:00",
        "0000-01-01 00:00:00",
        "2024-05-06 24:00:00",
        "2024-05-06 23:60:00",
        "2024-05-06 23:59:60",
        // Near misses of the form: other separators, signs, widths, digits of other scripts.
        "2024-05-06T07:08:09",
        "2024/05/06 07:08:09",
        "2024-05-06 07:08",
        "2024-5-06 07:08:09",
        "2024-05-06 7:08:09",
        "+024-05-06 07:08:09",
        "2024-05-06 07:08:0x",
        "2024-05-06  07:08:09",
        "２０２４-05-06 07:08:09",
        "2024-05-06 07:08:09Z",
        "2024-05-06 07:08:09.5",
        "",
        // Other forms the general parse takes.
        "2024-05-06T07:08:09",
        "2024-05-06T07:08:09Z",
        "2024-05-06T07:08:09+08:00",
        "2024-05-06",
    };
    for (const char* text : texts)
        expectSameAsGeneralParse(QString::fromUtf8(text));

    // Every hour of days on which the local clock may jump, and of an ordinary one.
    for (const QDate day : {QDate(2024, 3, 10), QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 11, 3),
                            QDate(2024, 6, 1)}) {
        for (int minutes = 0; minutes < 24 * 60; minutes += 30)
            expectSameAsGeneralParse(day.toString(QStringLiteral("yyyy-MM-dd ")) +
                                     QTime(0, 0).addSecs(minutes * 60).toString(QStringLiteral("HH:mm:ss")));
    }

    // What the store writes reads back as it was.
    const QDateTime t(QDate(2026, 12, 13), QTime(20, 5, 1));
    EXPECT_EQ(ParseDateTime(QVariant(FormatDateTime(t))), t);
    EXPECT_FALSE(ParseDateTime(QVariant()).isValid());
}
