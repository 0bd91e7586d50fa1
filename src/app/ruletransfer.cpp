/*
 * Implements the --export-rule and --import-rule console commands. RunRuleTransfer rejects
 * conflicting options, opens the store, refuses a schema older than kSchemaVersion, then passes
 * the open handle to ExportRule or ImportRule. Export writes a collection, intermediate or
 * publishing rule, or a tidy group given as RULE_ID:GROUP, to a file as rule text. Import reads
 * the file. With --to-rule it adds a tidy group to an existing collection rule. Otherwise it
 * detects the rule kind from the text's header, picks the target group, and settles a name clash
 * by --overwrite or --rename, or else reports the clash. Every failure prints one error line and
 * returns its own exit code.
 */
#include "ruletransfer.h"

#include "console.h"
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "storage/database.h"
#include "storage/ruleimport.h"
#include "storage/rulerows.h"
#include "storage/ruletext.h"
#include "storage/schema.h"
#include "storage/storeaddress.h"
#include "storage/versions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSqlError>

namespace mossgrove {

namespace {

const QString kExport = QStringLiteral("export-rule");
const QString kImport = QStringLiteral("import-rule");
const QString kOverwrite = QStringLiteral("overwrite");
const QString kRename = QStringLiteral("rename");
const QString kGroup = QStringLiteral("group");
const QString kToRule = QStringLiteral("to-rule");

// 1 means the store is missing, cannot be opened or is too old. 2 means wrong arguments, 4 a named
// rule or group not found, 7 a database failure, and 9 a rule file that cannot be read or written
// or whose content is rejected.
enum ExitCode
{
    kOk = 0,
    kStore = 1,
    kUsage = 2,
    kUnknown = 4,
    kDatabase = 7,
    kRuleFile = 9,
};

// What a transfer works on: one of the three rule kinds, or a tidy group.
struct Kind
{
    std::optional<RuleKind> rule; // empty: a tidy group
};

std::optional<Kind> ParseKind(const QString& word)
{
    // Matching ignores surrounding spaces and letter case, and accepts an English short word, an
    // English long word or a Chinese word for each kind. The tidy words return a Kind whose rule
    // is empty.
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("cj") || w == QLatin1String("collection") || w == QStringLiteral("采集"))
        return Kind{RuleKind::Collection};
    if (w == QLatin1String("key") || w == QLatin1String("intermediate") || w == QStringLiteral("中间"))
        return Kind{RuleKind::Intermediate};
    if (w == QLatin1String("post") || w == QLatin1String("publishing") || w == QStringLiteral("发布"))
        return Kind{RuleKind::Publishing};
    if (w == QLatin1String("tidy") || w == QStringLiteral("整理"))
        return Kind{};
    return std::nullopt;
}

std::optional<int> ParseId(const QString& text)
{
    bool ok = false;
    const int id = text.trimmed().toInt(&ok);
    // Rejects non-numbers, zero and negatives. For example, " 12 " gives 12, while "0" and "abc"
    // give nullopt.
    return ok && id > 0 ? std::optional<int>(id) : std::nullopt;
}

int Fail(int code, const QString& message)
{
    PrintError(QStringLiteral("错误：") + message);
    return code;
}

// The kind whose header comes first in the text: the first line names it.
std::optional<RuleKind> KindOfText(const QString& text)
{
    // Each header is searched for anywhere in the text, ignoring case, and the one found at the
    // lowest position wins. If the publishing header is at 0 and the collection header at 40, the
    // result is Publishing. If no header is found, the result is nullopt.
    std::optional<RuleKind> found;
    qsizetype first = -1;
    for (const RuleKind kind : {RuleKind::Collection, RuleKind::Intermediate, RuleKind::Publishing}) {
        const qsizetype at = text.indexOf(RuleTextHeader(kind), 0, Qt::CaseInsensitive);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            found = kind;
        }
    }
    return found;
}

QString KindName(RuleKind kind)
{
    return RuleKindWord(kind) + QStringLiteral("规则");
}

int ExportTidyGroup(const QSqlDatabase& db, const QString& id, const QString& file)
{
    // RULE_ID:GROUP; the group's name may hold colons of its own.
    const qsizetype colon = id.indexOf(u':');
    const std::optional<int> ruleId = ParseId(id.left(colon));
    const QString group = colon < 0 ? QString() : id.mid(colon + 1);
    if (!ruleId || group.isEmpty())
        return Fail(kUsage, QStringLiteral("整理组写作 采集规则编号:整理组名称，例如 3:去广告"));
    bool found = false;
    QString names;
    QString items;
    // A false return means the read failed. A true return with found false means no collection
    // rule has that id.
    if (QString error; !ReadTidyGroupColumns(db, *ruleId, &found, &names, &items, &error))
        return Fail(kDatabase, error);
    if (!found)
        return Fail(kUnknown, QStringLiteral("未找到该采集规则（%1）").arg(*ruleId));
    bool listed = false;
    // The group must equal a whole line of the names column, compared after TrimControl. Its
    // <@GROUP@> marker must also appear in the items column, or it is reported as not found.
    for (const QString& line : SplitLines(names))
        listed = listed || TrimControl(line) == group;
    if (!listed || !items.contains(QStringLiteral("<@") + group + QStringLiteral("@>")))
        return Fail(kUnknown,
                    QStringLiteral("采集规则（%1）没有整理组“%2”").arg(*ruleId).arg(TerminalSafeText(group)));
    if (!WriteRuleFile(file, TidyGroupExportText(items, group)))
        return Fail(kRuleFile, QStringLiteral("无法写入 %1").arg(file));
    PrintLine(QStringLiteral("状态：已导出整理组“%1”到 %2").arg(TerminalSafeText(group), file));
    return kOk;
}

int ExportRule(const QCommandLineParser& parser, const QSqlDatabase& db)
{
    const QStringList args = parser.positionalArguments();
    const std::optional<Kind> kind = ParseKind(parser.value(kExport));
    // Exactly two positional arguments are required: the id (RULE_ID:GROUP for tidy) and the
    // output file.
    if (!kind || args.size() != 2)
        return Fail(kUsage, QStringLiteral("--export-rule cj|key|post|tidy ID FILE; see --help"));
    if (!kind->rule)
        return ExportTidyGroup(db, args[0], args[1]);
    const std::optional<int> id = ParseId(args[0]);
    if (!id)
        return Fail(kUsage, QStringLiteral("规则编号应为正整数：%1").arg(args[0]));
    const std::optional<QString> text = ExportRuleText(db, *kind->rule, *id);
    if (!text) {
        // An empty result only means "not found" once ReadRuleExists succeeds and reports no such
        // rule. A failed existence check, or a rule that exists yet produced no text, is reported
        // as a database error using the handle's last error.
        if (bool exists = false; !ReadRuleExists(db, *kind->rule, *id, &exists) || exists)
            return Fail(kDatabase, db.lastError().text());
        return Fail(kUnknown, QStringLiteral("未找到该%1（%2）").arg(KindName(*kind->rule)).arg(*id));
    }
    if (!WriteRuleFile(args[1], *text))
        return Fail(kRuleFile, QStringLiteral("无法写入 %1").arg(args[1]));
    PrintLine(QStringLiteral("状态：已导出%1（%2）到 %3").arg(KindName(*kind->rule)).arg(*id).arg(args[1]));
    return kOk;
}

// The group a new rule goes into: the one named, or the first group of its kind.
std::optional<int> TargetGroup(const QCommandLineParser& parser, const QSqlDatabase& db, RuleKind kind,
                               int* code)
{
    // Zero asks FindRuleGroup for the first group of this rule kind. An out value of 0 afterwards
    // means no matching group exists.
    int wanted = 0; // the first group of the kind
    if (parser.isSet(kGroup)) {
        const std::optional<int> id = ParseId(parser.value(kGroup));
        if (!id) {
            *code = Fail(kUsage, QStringLiteral("分组编号应为正整数：%1").arg(parser.value(kGroup)));
            return std::nullopt;
        }
        wanted = *id;
    }
    int group = 0;
    if (QString error; !FindRuleGroup(db, RuleKindCode(kind), wanted, &group, &error)) {
        *code = Fail(kDatabase, error);
        return std::nullopt;
    }
    // The message depends on whether a specific group id was asked for or the kind has no group at
    // all. Both cases exit with code 4.
    if (group == 0) {
        *code = Fail(kUnknown,
                     parser.isSet(kGroup)
                         ? QStringLiteral("没有编号为%1的%2分组").arg(parser.value(kGroup), KindName(kind))
                         : QStringLiteral("数据库中没有%1分组").arg(KindName(kind)));
        return std::nullopt;
    }
    return group;
}

int ImportTidy(const QCommandLineParser& parser, const QSqlDatabase& db, const QString& file,
               const QString& text)
{
    // The rule id comes from --to-rule. It must be a positive number naming an existing collection
    // rule before the file's text is handed to ImportTidyGroup.
    const std::optional<int> ruleId = ParseId(parser.value(kToRule));
    if (!ruleId)
        return Fail(kUsage, QStringLiteral("采集规则编号应为正整数：%1").arg(parser.value(kToRule)));
    bool exists = false;
    if (!ReadRuleExists(db, RuleKind::Collection, *ruleId, &exists))
        return Fail(kDatabase, db.lastError().text());
    if (!exists)
        return Fail(kUnknown, QStringLiteral("未找到该采集规则（%1）").arg(*ruleId));
    const TidyImportResult r = ImportTidyGroup(db, *ruleId, text);
    if (!r.ok)
        return Fail(r.message.startsWith(QStringLiteral("导入整理组失败")) ? kDatabase : kRuleFile,
                    QStringLiteral("%1：%2").arg(file, r.message));
    PrintLine(QStringLiteral("状态：已导入整理组“%1”到采集规则（%2）").arg(r.group).arg(*ruleId));
    return kOk;
}

int ImportRule(const QCommandLineParser& parser, const QSqlDatabase& db)
{
    const QString file = parser.value(kImport);
    // --import-rule takes no positional arguments, and --overwrite and --rename cannot both be
    // given.
    if (!parser.positionalArguments().isEmpty() || (parser.isSet(kOverwrite) && parser.isSet(kRename)))
        return Fail(kUsage,
                    QStringLiteral("--import-rule FILE [--overwrite | --rename] [--group ID]; see --help"));
    QString error;
    const std::optional<QString> text = ReadRuleFile(file, &error);
    if (!text)
        return Fail(kRuleFile, QStringLiteral("无法读取 %1：%2").arg(file, error));
    // With --to-rule the file is treated as a tidy group, so its header is never examined by
    // KindOfText.
    if (parser.isSet(kToRule))
        return ImportTidy(parser, db, file, *text);

    const std::optional<RuleKind> kind = KindOfText(*text);
    if (!kind)
        return Fail(kRuleFile, QStringLiteral("%1：%2（第1行应为“# MV采集规则文本”、“# MV中间规则文本”或"
                                              "“# MV发布规则文本”；整理组请加 --to-rule 采集规则编号）")
                                   .arg(file, QString::fromUtf8(kInvalidRuleText)));
    int code = kOk;
    // On failure TargetGroup has already printed the error and stored the exit code in code.
    const std::optional<int> group = TargetGroup(parser, db, *kind, &code);
    if (!group)
        return code;
    const bool overwrite = parser.isSet(kOverwrite);
    const bool rename = parser.isSet(kRename);
    const RuleImportResult r =
        ImportRuleText(db, *kind, *text, *group, [&](const QString&) -> std::optional<bool> {
            if (overwrite || rename)
                return overwrite;
            return std::nullopt;
        });
    // The imported name comes from the file's text and is passed through TerminalSafeText before
    // it is printed.
    const QString name = TerminalSafeText(r.name);
    switch (r.status) {
    case RuleImportResult::Status::Imported:
        // The group id is printed only for a newly added rule, not for one that was overwritten.
        PrintLine(r.overwritten
                      ? QStringLiteral("状态：已覆盖%1“%2”（%3）").arg(KindName(*kind), name).arg(r.ruleId)
                      : QStringLiteral("状态：已导入%1“%2”（%3），分组 %4")
                            .arg(KindName(*kind), name)
                            .arg(r.ruleId)
                            .arg(*group));
        return kOk;
    case RuleImportResult::Status::NameTaken:
        return Fail(kRuleFile,
                    QStringLiteral("已有同名%1“%2”（%3），没有导入任何数据；加 --overwrite 覆盖它，"
                                   "或加 --rename 以新名称导入")
                        .arg(KindName(*kind), name)
                        .arg(r.ruleId));
    case RuleImportResult::Status::NoName:
        return Fail(
            kRuleFile,
            QStringLiteral("%1：规则文本中没有规则名称（[name]部分缺失或为空），没有导入任何数据").arg(file));
    case RuleImportResult::Status::InvalidText:
    case RuleImportResult::Status::BadSection:
        return Fail(kRuleFile, QStringLiteral("%1：%2").arg(file, r.message));
    // Failed falls through to the final return, which reports r.message with the database exit
    // code.
    case RuleImportResult::Status::Failed:
        break;
    }
    return Fail(kDatabase, r.message);
}

} // namespace

QList<QCommandLineOption> RuleTransferOptions()
{
    return {
        QCommandLineOption(
            kExport,
            QStringLiteral("Write rule ID of KIND (cj, key, post, or tidy with ID RULE_ID:GROUP) "
                           "to FILE as the import window's text."),
            QStringLiteral("KIND")),
        QCommandLineOption(kImport,
                           QStringLiteral("Import the rule text (or, with --to-rule, tidy group) in FILE."),
                           QStringLiteral("FILE")),
        QCommandLineOption(kOverwrite, QStringLiteral("--import-rule: replace the rule of the same name.")),
        QCommandLineOption(kRename,
                           QStringLiteral("--import-rule: import under the next free name (name(1)...).")),
        QCommandLineOption(kGroup, QStringLiteral("--import-rule: the group a new rule goes into."),
                           QStringLiteral("GROUP_ID")),
        QCommandLineOption(kToRule,
                           QStringLiteral("--import-rule: add FILE as a tidy group to this collection rule."),
                           QStringLiteral("RULE_ID")),
    };
}

bool RuleTransferRequested(const QCommandLineParser& parser)
{
    return parser.isSet(kExport) || parser.isSet(kImport);
}

int RunRuleTransfer(const QCommandLineParser& parser, const QString& storeAddress)
{
    // Export and import are separate actions. The import-only flags are rejected alongside
    // --export-rule rather than ignored.
    if (parser.isSet(kExport) && parser.isSet(kImport))
        return Fail(kUsage, QStringLiteral("--export-rule and --import-rule are two actions; see --help"));
    if (parser.isSet(kExport) &&
        (parser.isSet(kOverwrite) || parser.isSet(kRename) || parser.isSet(kGroup) || parser.isSet(kToRule)))
        return Fail(kUsage,
                    QStringLiteral("--overwrite, --rename, --group and --to-rule go with --import-rule"));
    // No instance lock: a rule can be brought in while the folder's service runs; that
    // run reads its rules afresh at every stage.
    if (!IsServerAddress(storeAddress) && !QFileInfo(storeAddress).isFile())
        return Fail(kStore, QStringLiteral("未找到数据库 %1").arg(storeAddress));
    // The database connection is opened under its own fixed name, mossgrove-rules.
    Database db(QStringLiteral("mossgrove-rules"));
    QString error;
    if (!db.open(storeAddress, &error))
        return Fail(kStore, error);
    const QString version = ReadSchemaVersion(db.handle());
    // The columns of an older schema differ; the start-up checks upgrade it first.
    if (CompareVersions(version, QString::fromLatin1(kSchemaVersion)) < 0)
        return Fail(kStore,
                    QStringLiteral("数据库 %1 的版本（%2）需要升级，请先不带参数运行 mossgrove-nox 一次")
                        .arg(DisplayAddress(storeAddress), version));
    // Both actions receive the same open handle, and the Database object lives until the chosen
    // action returns.
    return parser.isSet(kExport) ? ExportRule(parser, db.handle()) : ImportRule(parser, db.handle());
}

} // namespace mossgrove
