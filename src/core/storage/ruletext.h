#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>

namespace mossgrove {

// The three kinds of rule a rule text can carry.
enum class RuleKind
{
    Collection,   // rule_c, "cj"
    Intermediate, // rule_key, "key"
    Publishing    // rule_post, "post"
};

QString RuleTableName(RuleKind kind);
QString RuleKindCode(RuleKind kind);
// 采集, 中间 or 发布: the word rule texts and file names are labelled with.
QString RuleKindWord(RuleKind kind);

// The ten things the import and export window can be asked to do. The numbers are the
// ones callers have always passed.
enum class RuleIoMode
{
    TidyExport = 1,
    TidyImport,
    CollectionExport,
    CollectionImport,
    IntermediateExport,
    IntermediateImport,
    PublishingExport,
    PublishingImport,
    ParamsExport,
    ParamsImport
};

struct RuleIoModeInfo
{
    QString header; // the line above the text field
    QString button; // 关闭 or 导入
    bool import = false;
    QString fileWord; // 采集规则, 中间规则, 发布规则, or empty
    std::optional<RuleKind> kind;
};
RuleIoModeInfo DescribeRuleIoMode(RuleIoMode mode);

// How a column's value is written as text and read back.
enum class ColumnKind
{
    Text,
    Integer,
    Real,
    YesNo
};
struct RuleColumn
{
    QString name; // as the table declares it
    ColumnKind kind = ColumnKind::Text;
    // What an integer column can hold on every store: the program reads them as int, and
    // the server's columns refuse more.
    qint64 minimum = std::numeric_limits<qint32>::min();
    qint64 maximum = std::numeric_limits<qint32>::max();
};
// Every column of the rule table in table order, id included.
QList<RuleColumn> RuleTableColumns(const QSqlDatabase& db, RuleKind kind);

// A value's text form in a rule text: yes/no as True/False, numbers in decimal, NULL as
// empty text.
QString ColumnValueText(const QVariant& value, ColumnKind kind);
// The value a column gets from its text form; nullopt when the text is no value of the
// column (why says what is wrong). Empty text is NULL for numbers and False for yes/no.
std::optional<QVariant> ColumnValueFromText(const QString& text, const RuleColumn& column,
                                            QString* why = nullptr);

// The rule text of one row (as "select *" returns it): the header lines, then every
// column but the first as [column] base64 [/column], names in lower case, base64 of the
// working code page with a line break after every 76 characters. The header declares
// how many sections follow, so that a cut-off copy is recognised.
QString BuildRuleExportText(const QList<RuleColumn>& columns, const QSqlRecord& row, RuleKind kind,
                            const QDateTime& when = QDateTime::currentDateTime());

// The header every rule text of the kind carries on its first line (MV采集规则文本 ...).
QString RuleTextHeader(RuleKind kind);
bool HasRuleTextHeader(const QString& text, RuleKind kind);

// The sections of a rule text for the given columns, decoded. A section is found by its
// tags anywhere in the text outside the comment lines (those beginning with #), ignoring
// letter case; a column without a section is not in values. Decoding is strict: the
// first section that is not clean base64 of the working code page, is not closed, or
// appears twice is named in badColumn with the line at fault; a text that declares more
// or fewer sections than it has is refused the same way, with no column.
struct RuleSections
{
    QHash<QString, QString> values; // lower-case column → decoded text
    QHash<QString, int> lines;      // lower-case column → line of its opening tag (from 1)
    QString badColumn;
    int badLine = 0;   // from 1; 0 when nothing is wrong
    QString badReason; // what is wrong there
    bool bad() const { return badLine > 0; }
};
RuleSections DecodeRuleSections(const QString& text, const QStringList& columns);

// The name a save dialog proposes for the text shown in the given mode.
QString ProposedFileName(RuleIoMode mode, const QString& text);

// Rule files are written in the working code page; reading also accepts a file that
// starts with a byte-order mark (UTF-8, UTF-16 or UTF-32), and a rule text in UTF-8
// without one (as editors on servers save it). Files larger than kMaxRuleFileBytes are
// not read: no rule comes near it, and a text field or an import would choke on it.
inline constexpr qint64 kMaxRuleFileBytes = 16 * 1024 * 1024;
std::optional<QString> ReadRuleFile(const QString& path, QString* error = nullptr);
bool WriteRuleFile(const QString& path, const QString& text);

// Tidy group texts: the group's rules with every <%~%> on a line of its own.
QString TidyGroupExportText(const QString& zhengliitem, const QString& group);
struct TidyGroupImport
{
    QString group;       // the new group's name
    QString zhengliname; // the columns with the group added
    QString zhengliitem;
};
// nullopt when the text holds no rule (no <%=%>), or would end the group's block early
// (a <@/ closing mark); why then says what is wrong and where.
std::optional<TidyGroupImport> AddTidyGroupText(const QString& text, const QString& zhengliname,
                                                const QString& zhengliitem, QString* why = nullptr);

// Parameter value texts of a publishing rule: name=value entries.
struct ParamValue
{
    QString name;
    QString value;
    bool operator==(const ParamValue&) const = default;
};
QString ParamValuesExportText(const QList<ParamValue>& rows);
QList<ParamValue> ParseParamValuesText(const QString& text);

// Messages of the import procedures.
inline constexpr const char* kInvalidRuleText = "无效的规则文本";
inline constexpr const char* kInvalidTidyText = "无效的规则数据，请重新输入";
inline constexpr const char* kOverwriteQuestion = "发现相同名称规则，是否覆盖？";

} // namespace mossgrove
