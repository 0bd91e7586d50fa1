// Rule texts: the plain-text form in which users hand rules, tidy groups and parameter
// values to each other. Texts travel between installations and program versions, so
// the writer keeps the established layout and the reader is strict about what it
// decodes: a damaged section is reported, never half-imported.

#include "storage/ruletext.h"

#include "rules/blocks.h"
#include "rules/codepage.h"
#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/ownerfiles.h"
#include "storage/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringConverter>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace mossgrove {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRuleSeparator = QStringLiteral("<%~%>");
// Base64 lines are broken after this many characters, as mail and older exports do.
constexpr qsizetype kBase64LineLength = 76;

// Text pasted into a window arrives with bare line feeds; the stored conventions use CR LF.
QString WithCrLf(QString text)
{
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', kCrLf);
    return text;
}

QString EncodeSection(const QString& value)
{
    const QString encoded = QString::fromLatin1(ToNarrow(value).toBase64());
    QStringList lines;
    for (qsizetype at = 0; at < encoded.size(); at += kBase64LineLength)
        lines << encoded.mid(at, kBase64LineLength);
    return lines.join(kCrLf);
}

// Clean base64 of the working code page, line breaks and blanks aside; nullopt otherwise,
// with the offset (into the section) of the first character that cannot be base64, or -1
// when the fault is the section as a whole.
std::optional<QString> DecodeSection(QStringView raw, qsizetype* badAt)
{
    *badAt = -1;
    QByteArray ascii;
    ascii.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        // Line breaks and blanks an editor or mail program may add; any other control
        // character is damage.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/' || c == '=';
        if (!base64) {
            *badAt = i;
            return std::nullopt;
        }
        ascii.append(static_cast<char>(c));
    }
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding |
                                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(decoded.decoded);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Where each line begins; CR LF, LF and a lone CR all end a line.
QList<qsizetype> LineStarts(const QString& text)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            starts << i + 1;
    }
    return starts;
}

int LineOf(const QList<qsizetype>& starts, qsizetype at)
{
    return int(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
}

// The text with its comment lines blanked out, offsets kept: a rule name in the header
// may hold anything, tags included, and must not be taken for a section.
QString WithoutComments(const QString& text, const QList<qsizetype>& starts)
{
    QString out = text;
    for (qsizetype l = 0; l < starts.size(); ++l) {
        const qsizetype from = starts[l];
        const qsizetype to = l + 1 < starts.size() ? starts[l + 1] : text.size();
        qsizetype first = from;
        while (first < to && (text[first] == u' ' || text[first] == u'\t'))
            ++first;
        if (first < to && text[first] == u'#') {
            for (qsizetype i = first; i < to; ++i) {
                if (text[i] != u'\r' && text[i] != u'\n')
                    out[i] = u' ';
            }
        }
    }
    return out;
}

const QString kSectionCountLabel = QStringLiteral("# 部分数：");

// The name as the header comment shows it: on one line, so that nothing in it can pass
// for a line of the text. The name section carries it unchanged.
QString HeaderSafe(QString name)
{
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return name;
}

RuleColumn ColumnOfDeclaredType(const QString& name, const QString& declared)
{
    RuleColumn column{name, ColumnKind::Text};
    const QString type = declared.toUpper();
    if (type.startsWith(QLatin1String("BIT")) || type.startsWith(QLatin1String("BOOL"))) {
        column.kind = ColumnKind::YesNo;
    } else if (type.contains(QLatin1String("INT"))) {
        column.kind = ColumnKind::Integer;
        if (type.contains(QLatin1String("TINY")) || type.contains(QLatin1String("SMALL"))) {
            column.minimum = std::numeric_limits<qint16>::min();
            column.maximum = std::numeric_limits<qint16>::max();
        }
    } else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB")) ||
               type.contains(QLatin1String("FLOA"))) {
        column.kind = ColumnKind::Real;
    }
    return column;
}

} // namespace

QString RuleTableName(RuleKind kind)
{
    switch (kind) {
    case RuleKind::Collection:
        return QStringLiteral("rule_c");
    case RuleKind::Intermediate:
        return QStringLiteral("rule_key");
    case RuleKind::Publishing:
        break;
    }
    return QStringLiteral("rule_post");
}

QString RuleKindCode(RuleKind kind)
{
    switch (kind) {
    case RuleKind::Collection:
        return QStringLiteral("cj");
    case RuleKind::Intermediate:
        return QStringLiteral("key");
    case RuleKind::Publishing:
        break;
    }
    return QStringLiteral("post");
}

QString RuleKindWord(RuleKind kind)
{
    switch (kind) {
    case RuleKind::Collection:
        return QStringLiteral("采集");
    case RuleKind::Intermediate:
        return QStringLiteral("中间");
    case RuleKind::Publishing:
        break;
    }
    return QStringLiteral("发布");
}

RuleIoModeInfo DescribeRuleIoMode(RuleIoMode mode)
{
    const QString close = QStringLiteral("关闭");
    const QString import = QStringLiteral("导入");
    const auto ruleExport = [&](RuleKind kind) {
        return RuleIoModeInfo{RuleKindWord(kind) +
                                  QStringLiteral("规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件"),
                              close, false, RuleKindWord(kind) + QStringLiteral("规则"), kind};
    };
    const auto ruleImport = [&](RuleKind kind) {
        return RuleIoModeInfo{QStringLiteral("导入") + RuleKindWord(kind) +
                                  QStringLiteral("规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件"),
                              import, true, RuleKindWord(kind) + QStringLiteral("规则"), kind};
    };
    switch (mode) {
    case RuleIoMode::TidyExport:
        return {QStringLiteral("整理规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件"),
                close,
                false,
                {},
                {}};
    case RuleIoMode::TidyImport:
        return {QStringLiteral("导入整理规则数据，请粘贴规则文本或点击“文件”菜单打开规则文件"),
                import,
                true,
                {},
                {}};
    case RuleIoMode::CollectionExport:
        return ruleExport(RuleKind::Collection);
    case RuleIoMode::CollectionImport:
        return ruleImport(RuleKind::Collection);
    case RuleIoMode::IntermediateExport:
        return ruleExport(RuleKind::Intermediate);
    case RuleIoMode::IntermediateImport:
        return ruleImport(RuleKind::Intermediate);
    case RuleIoMode::PublishingExport:
        return ruleExport(RuleKind::Publishing);
    case RuleIoMode::PublishingImport:
        return ruleImport(RuleKind::Publishing);
    case RuleIoMode::ParamsExport:
        return {QStringLiteral("导出参数取值，请复制文本或点击“文件”菜单保存为文件"), close, false, {}, {}};
    case RuleIoMode::ParamsImport:
        break;
    }
    return {QStringLiteral("导入参数取值，请粘贴文本或点击“文件”菜单打开文件"), import, true, {}, {}};
}

QList<RuleColumn> RuleTableColumns(const QSqlDatabase& db, RuleKind kind)
{
    QList<RuleColumn> columns;
    const auto declared = SqlDialect::of(db).columns(db, RuleTableName(kind));
    for (const auto& [name, type] : declared)
        columns.append(ColumnOfDeclaredType(name, type));
    return columns;
}

QString ColumnValueText(const QVariant& value, ColumnKind kind)
{
    if (value.isNull())
        return {};
    bool ok = false;
    switch (kind) {
    case ColumnKind::YesNo:
        return ReadBool(value) ? QStringLiteral("True") : QStringLiteral("False");
    case ColumnKind::Integer: {
        const qlonglong n = value.toLongLong(&ok);
        if (ok)
            return QString::number(n);
        break;
    }
    case ColumnKind::Real: {
        const double d = value.toDouble(&ok);
        if (ok)
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case ColumnKind::Text:
        break;
    }
    return value.toString();
}

std::optional<QVariant> ColumnValueFromText(const QString& text, const RuleColumn& column, QString* why)
{
    const QString t = text.trimmed();
    bool ok = false;
    const auto refuse = [why](const QString& reason) -> std::optional<QVariant> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    switch (column.kind) {
    case ColumnKind::Text:
        return QVariant(text);
    case ColumnKind::YesNo: {
        if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QVariant(0);
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QVariant(1);
        const qlonglong n = t.toLongLong(&ok);
        if (ok)
            return QVariant(n != 0 ? 1 : 0);
        return refuse(QStringLiteral("的值“%1”不是True或False").arg(t.left(40)));
    }
    case ColumnKind::Integer: {
        if (t.isEmpty())
            return QVariant(QMetaType::fromType<qlonglong>());
        // Columns that were yes/no in older versions hold True/False in old texts.
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QVariant(qlonglong(-1));
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QVariant(qlonglong(0));
        const qlonglong n = t.toLongLong(&ok);
        const bool digits = !t.isEmpty() && std::all_of(t.begin() + (t[0] == u'-' || t[0] == u'+'), t.end(),
                                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok && !digits)
            return refuse(QStringLiteral("的值“%1”不是整数").arg(t.left(40)));
        if (!ok || n < column.minimum || n > column.maximum)
            return refuse(QStringLiteral("的值%1超出范围（%2至%3）")
                              .arg(t.left(40))
                              .arg(column.minimum)
                              .arg(column.maximum));
        return QVariant(n);
    }
    case ColumnKind::Real: {
        if (t.isEmpty())
            return QVariant(QMetaType::fromType<double>());
        double d = t.toDouble(&ok);
        // Texts written where the decimal separator is a comma.
        if (!ok && !t.contains(u'.'))
            d = QString(t).replace(u',', u'.').toDouble(&ok);
        if (ok && std::isfinite(d))
            return QVariant(d);
        return refuse(QStringLiteral("的值“%1”不是有效的数字").arg(t.left(40)));
    }
    }
    return std::nullopt;
}

QString RuleTextHeader(RuleKind kind)
{
    return QStringLiteral("MV") + RuleKindWord(kind) + QStringLiteral("规则文本");
}

bool HasRuleTextHeader(const QString& text, RuleKind kind)
{
    return !text.isEmpty() && text.contains(RuleTextHeader(kind), Qt::CaseInsensitive);
}

QString BuildRuleExportText(const QList<RuleColumn>& columns, const QSqlRecord& row, RuleKind kind,
                            const QDateTime& when)
{
    const QString word = RuleKindWord(kind);
    QStringList lines{QStringLiteral("# ") + RuleTextHeader(kind),
                      QStringLiteral("# ") + word + QStringLiteral("规则名称：") +
                          HeaderSafe(row.value(QStringLiteral("name")).toString()),
                      QStringLiteral("# 版本号：") + QLatin1String(kSchemaVersion),
                      QStringLiteral("# 生成时间：") + when.toString(QLatin1String(kDateTimeFormat)),
                      kSectionCountLabel + QString::number(row.count() - 1),
                      QStringLiteral("#")};
    for (int i = 1; i < row.count(); ++i) {
        const QString name = row.fieldName(i);
        ColumnKind columnKind = ColumnKind::Text;
        for (const RuleColumn& c : columns) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                columnKind = c.kind;
        }
        const QString tag = name.toLower();
        lines << u'[' + tag + u']' << EncodeSection(ColumnValueText(row.value(i), columnKind))
              << QStringLiteral("[/") + tag + u']';
    }
    return TrimControl(lines.join(kCrLf));
}

RuleSections DecodeRuleSections(const QString& text, const QStringList& columns)
{
    RuleSections out;
    const QList<qsizetype> starts = LineStarts(text);
    const QString body = WithoutComments(text, starts);
    const auto fail = [&](const QString& column, qsizetype at, const QString& reason) {
        out.badColumn = column;
        out.badLine = LineOf(starts, at);
        out.badReason = reason;
        return out;
    };

    for (const QString& column : columns) {
        const QString tag = column.toLower();
        const QString open = u'[' + tag + u']';
        const QString close = QStringLiteral("[/") + tag + u']';
        const qsizetype at = body.indexOf(open, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype from = at + open.size();
        const qsizetype end = body.indexOf(close, from, Qt::CaseInsensitive);
        // An opened section that never closes is a cut-off text, not a missing column.
        if (end < 0)
            return fail(tag, at, QStringLiteral("没有结束标记%1").arg(close));
        // Two sections of one column: which one was meant cannot be told.
        if (const qsizetype again = body.indexOf(open, end, Qt::CaseInsensitive); again >= 0)
            return fail(tag, again, QStringLiteral("重复出现（第%1行已有）").arg(LineOf(starts, at)));
        qsizetype badAt = -1;
        const std::optional<QString> value = DecodeSection(QStringView(text).mid(from, end - from), &badAt);
        if (!value)
            return fail(tag, badAt >= 0 ? from + badAt : at, QStringLiteral("的数据无法读取"));
        out.values.insert(tag, *value);
        out.lines.insert(tag, LineOf(starts, at));
    }
    // A copy cut off after a complete section would otherwise pass for a text that
    // leaves columns out.
    static const QRegularExpression declaredPattern(u'^' + QRegularExpression::escape(kSectionCountLabel) +
                                                        QStringLiteral("\\s*(\\d{1,6})\\s*$"),
                                                    QRegularExpression::MultilineOption);
    static const QRegularExpression closingTag(QStringLiteral("\\[/[A-Za-z0-9_]+\\]"));
    if (const QRegularExpressionMatch declared = declaredPattern.match(text); declared.hasMatch()) {
        const qsizetype expected = declared.captured(1).toLongLong();
        qsizetype found = 0;
        for (auto it = closingTag.globalMatch(body); it.hasNext(); it.next())
            ++found;
        if (found != expected) {
            qsizetype last = text.size();
            while (last > 0 && text[last - 1].unicode() <= 0x20)
                --last;
            return fail(
                {}, std::max<qsizetype>(0, last - 1),
                QStringLiteral("文本到此结束，有%2个部分，与开头声明的%1个不符（有意删去或添加部分时，"
                               "请同时删去“# 部分数”一行）")
                    .arg(expected)
                    .arg(found));
        }
    }

    return out;
}

QString ProposedFileName(RuleIoMode mode, const QString& text)
{
    const QString word = DescribeRuleIoMode(mode).fileWord;
    const QRegularExpression pattern(QStringLiteral("# ") + QRegularExpression::escape(word) +
                                         QStringLiteral("名称：([\\s\\S]*?)#"),
                                     QRegularExpression::CaseInsensitiveOption);
    QString name = TrimControl(pattern.match(text).captured(1));
    if (name.isEmpty())
        return QStringLiteral("未命名") + word + QStringLiteral(".txt");
    // The proposal must stay a plain file name in the chosen folder.
    name.replace(u'/', u'_').replace(QChar(0), u'_');
    return (word.isEmpty() ? name : word + QStringLiteral(" - ") + name) + QStringLiteral(".txt");
}

std::optional<QString> ReadRuleFile(const QString& path, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Read one byte past the limit: a size reported by the file system may be wrong (a
    // pipe, a file still growing).
    const QByteArray bytes = file.read(kMaxRuleFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    if (bytes.size() > kMaxRuleFileBytes)
        return refuse(QStringLiteral("文件超过%1 MB，不是规则文件").arg(kMaxRuleFileBytes / (1024 * 1024)));
    if (const auto marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked); // skips the byte-order mark
        return QString(decoder.decode(bytes));
    }
    QString text = ToWide(bytes);
    // Without a mark the working code page comes first, as it always has; only a text
    // that shows no rule header that way but does as UTF-8 is taken as UTF-8.
    const auto hasHeader = [](const QString& t) {
        for (const RuleKind kind : {RuleKind::Collection, RuleKind::Intermediate, RuleKind::Publishing}) {
            if (HasRuleTextHeader(t, kind))
                return true;
        }
        return false;
    };
    if (!hasHeader(text)) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString asUtf8 = utf8.decode(bytes);
        if (!utf8.hasError() && hasHeader(asUtf8))
            text = std::move(asUtf8);
    }
    return text;
}

bool WriteRuleFile(const QString& path, const QString& text)
{
    // A publishing rule carries the site's account and passwords.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    KeepNewFileOwnerOnly(file, existed);
    const QByteArray bytes = ToNarrow(text);
    return file.write(bytes) == bytes.size() && file.commit();
}

QString TidyGroupExportText(const QString& zhengliitem, const QString& group)
{
    QString body = ExtractBlock(group, zhengliitem);
    body.replace(kRuleSeparator, kCrLf + kRuleSeparator + kCrLf);
    return TrimControl(body);
}

std::optional<TidyGroupImport> AddTidyGroupText(const QString& text, const QString& zhengliname,
                                                const QString& zhengliitem, QString* why)
{
    if (!text.contains(QStringLiteral("<%=%>"))) {
        if (why)
            *why = QString::fromUtf8(kInvalidTidyText);
        return std::nullopt;
    }
    // The group is stored as a named block among the others: a closing mark inside it
    // would end it early and let the rest of the text pose as blocks of its own.
    if (const qsizetype at = text.indexOf(QStringLiteral("<@/")); at >= 0) {
        if (why)
            *why = QStringLiteral("整理规则文本第%1行含有“<@/”，无法作为整理组保存")
                       .arg(LineOf(LineStarts(text), at));
        return std::nullopt;
    }
    QStringList names;
    for (const QString& line : SplitLines(TrimControl(zhengliname))) {
        if (!TrimControl(line).isEmpty())
            names << line;
    }
    const QString base = QStringLiteral("导入整理组");
    QString group = base;
    for (int n = 1; names.contains(group, Qt::CaseInsensitive); ++n)
        group = base + QString::number(n);
    names << group;

    // The export put every separator on a line of its own; the stored layout has none.
    QString body = kCrLf + WithCrLf(text) + kCrLf;
    body.replace(kCrLf + kRuleSeparator + kCrLf, kRuleSeparator);

    TidyGroupImport out;
    out.group = group;
    out.zhengliname = TrimControl(names.join(kCrLf));
    const QString old = TrimControl(zhengliitem);
    out.zhengliitem = (old.isEmpty() ? QString() : old + kCrLf) + QStringLiteral("<@") + group +
                      QStringLiteral("@>") + body + QStringLiteral("<@/") + group + QStringLiteral("@>");
    return out;
}

QString ParamValuesExportText(const QList<ParamValue>& rows)
{
    QStringList entries;
    for (const ParamValue& row : rows)
        entries << row.name + u'=' + row.value;
    return TrimControl(entries.join(kCrLf + kRuleSeparator + kCrLf));
}

QList<ParamValue> ParseParamValuesText(const QString& text)
{
    QString t = WithCrLf(text);
    while (t.endsWith(kCrLf))
        t.chop(2);
    // With separators a value may span lines: its line breaks travel as <%br%> until
    // the entries are split.
    const bool separated = t.contains(kRuleSeparator);
    const QString br = QStringLiteral("<%br%>");
    QStringList pieces;
    if (separated) {
        t.replace(kCrLf + kRuleSeparator, kRuleSeparator);
        t.replace(kCrLf, br);
        pieces = t.split(kRuleSeparator, Qt::SkipEmptyParts);
    } else {
        pieces = SplitLines(t);
    }
    QList<ParamValue> rows;
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(u'=');
        QString name = eq < 0 ? piece : piece.left(eq);
        QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        if (separated) {
            name.remove(br, Qt::CaseInsensitive);
            value.replace(br, kCrLf, Qt::CaseInsensitive);
        }
        if (name.isEmpty())
            continue;
        rows.append({name, value});
    }
    return rows;
}

} // namespace mossgrove
