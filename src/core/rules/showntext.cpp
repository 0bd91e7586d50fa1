/*
 * Builds the displayed form of a title in one left-to-right pass. At each '&' a short look ahead
 * for ';' picks a candidate reference, decoded numerically or by name; everything else is copied,
 * except bidi controls.
 */
#include "rules/showntext.h"

#include "rules/entities.h"

namespace mossgrove {

namespace {

// The longest reference worth looking at: "&thetasym;" and "&#x10FFFF;" are 10 long.
constexpr qsizetype kLongestReference = 12;

bool isCharacter(char32_t c)
{
    // Zero is excluded because callers read 0 as no character.
    return c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// The character a numeric reference between "&#" and ";" names, or 0.
char32_t numericReference(QStringView digits)
{
    int base = 10;
    if (!digits.isEmpty() && (digits.front() == u'x' || digits.front() == u'X')) {
        base = 16;
        digits = digits.mid(1);
    }
    // Seven digits fit in 32 bits in either base, so the sum below cannot overflow.
    if (digits.isEmpty() || digits.size() > 7)
        return 0;
    char32_t code = 0;
    for (QChar ch : digits) {
        const char16_t u = ch.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return 0;
        code = code * char32_t(base) + char32_t(digit);
    }
    return isCharacter(code) ? code : 0;
}

// The character a reference "&...;" stands for, or 0 when it names none.
char32_t reference(QStringView ref)
{
    // "&#x41;" passes "x41" to numericReference; any other reference is compared whole, '&' and
    // ';' included, against the names.
    if (ref.size() > 3 && ref.at(1) == u'#')
        return numericReference(ref.mid(2, ref.size() - 3));
    for (const NamedEntity& e : NamedEntities()) {
        if (ref == QStringView(e.name))
            return e.code;
    }
    return 0;
}

void append(QString& out, char32_t c)
{
    // A reference such as "&#x202E;" is dropped just like the literal control.
    if (IsBidiControl(c))
        return;
    if (c > 0xFFFF) {
        const char32_t units[] = {c};
        out += QString::fromUcs4(units, 1);
    } else {
        out += QChar(char16_t(c));
    }
}

} // namespace

bool IsBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString ShownTitle(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    const qsizetype n = stored.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = stored.at(i);
        if (ch == u'&') {
            // Only a short stretch is searched, so a title full of '&' stays linear.
            const qsizetype semicolon = QStringView(stored).mid(i + 1, kLongestReference).indexOf(u';');
            const qsizetype end = semicolon < 0 ? -1 : i + 1 + semicolon;
            if (end > i) {
                // "&#38;lt;" yields '&' and resumes after its ';', so "lt;" is copied as text.
                if (const char32_t c = reference(QStringView(stored).mid(i, end - i + 1))) {
                    append(out, c);
                    i = end;
                    continue;
                }
            }
        }
        if (!IsBidiControl(ch.unicode()))
            out += ch;
    }
    return out;
}

} // namespace mossgrove
