/*
 * Imports the WordPress publishing rule built into the program's resources into a group and shows
 * the user every outcome. The rule text is read from the resource file and handed to
 * ImportRuleText with a yes/no prompt for name clashes; the import status then picks the message
 * shown.
 */
#include "config/presetrules.h"

#include "config/prompts.h"
#include "storage/ruletext.h"

namespace mossgrove {

std::optional<RuleImportResult> ImportWordPressRule(QWidget* parent, const QSqlDatabase& db, int groupId)
{
    QString error;
    const std::optional<QString> text = ReadRuleFile(QStringLiteral(":/presets/wordpress-rule.txt"), &error);
    // A failed read shows the reader's error text after the fixed warning.
    if (!text) {
        UiPrompts().message(parent, QStringLiteral("提示"),
                            QStringLiteral("内置的WordPress发布规则无法读取：") + error,
                            Prompts::Icon::Warning);
        return std::nullopt;
    }
    RuleImportResult r = ImportRuleText(db, RuleKind::Publishing, *text, groupId,
                                        [&](const QString& question) { return AskYesNo(parent, question); });
    switch (r.status) {
    case RuleImportResult::Status::Imported:
        // The shipped rule names no real site: the two things every owner must fill in.
        Inform(parent,
               QStringLiteral("已建立发布规则“%1”。请在“基本设置”中把网址里的 example.com 改成你的网站地址，"
                              "并把检查网址和“参数取值”中的“改成你的密钥”改成接口文件的密钥。")
                   .arg(r.name));
        return r;
    case RuleImportResult::Status::NoName:
    case RuleImportResult::Status::NameTaken: // the question was answered: nothing to add
        return std::nullopt;
    // Any other status shows the import's own message as a warning.
    default:
        UiPrompts().message(parent, QStringLiteral("提示"), r.message, Prompts::Icon::Warning);
        return std::nullopt;
    }
}

} // namespace mossgrove
