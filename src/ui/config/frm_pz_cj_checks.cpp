// The checks a collection rule passes before the editor writes it.
#include "config/frm_pz_cj.h"
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "storage/loaders.h"
#include "storage/validators.h"

#include <QRegularExpression>
#include <QSqlRecord>

namespace mossgrove {

namespace {

// Returns an empty string when the column's value is null, so callers never see the text of a null
// variant.
QString columnText(const QSqlRecord& row, const char* column)
{
    const QVariant v = row.value(QLatin1String(column));
    return v.isNull() ? QString() : v.toString();
}

// Treats the column as set when its text is "true" in any case or when it reads as a non-zero
// integer: "True" and "1" both give true, while an empty value gives false because its toInt() is
// 0.
bool columnFlag(const QSqlRecord& row, const char* column)
{
    const QVariant v = row.value(QLatin1String(column));
    const QString text = v.toString();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (v.toInt() != 0);
}

CjFieldProblem problem(const QString& message, int page, const char* field)
{
    return CjFieldProblem{message, page, QLatin1String(field)};
}

// The tag usage check of a rule field, with the reported text located in the field,
// whose lines end in one character.
std::optional<CjFieldProblem> checkMarkup(const QSqlRecord& row, const char* column, int page)
{
    // CheckLabelUsage reports a 1-based position, and a position of zero or below means the tags
    // are used correctly.
    const QString text = columnText(row, column);
    const TPosMsg result = CheckLabelUsage(text, 0);
    if (result.pos <= 0)
        return std::nullopt;
    CjFieldProblem p{QStringLiteral("规则标记使用错误，请修改"), page,
                     QStringLiteral("M_") + QLatin1String(column)};
    const QString before = text.left(result.pos - 1);
    // Each "\r\n" pair in the stored text is one character in the editor, so the pairs before the
    // error are subtracted. For "a\r\nb<x" with pos 5, the text before is "a\r\nb" (size 4, one
    // pair), so selStart is 3, the index of '<' in the editor.
    p.selStart = int(before.size() - before.count(QStringLiteral("\r\n")));
    p.selLength = result.len;
    return p;
}

// Empty text never matches, so an empty value passes the symbol checks below.
bool hasAny(const QString& text, const QString& characters)
{
    for (QChar c : text) {
        if (characters.contains(c))
            return true;
    }
    return false;
}

} // namespace

// Runs the checks in a fixed order and returns only the first failure, with the tab and widget to
// show. It returns nullopt when every check passes.
std::optional<CjFieldProblem> CheckCollectionRuleFields(const QSqlRecord& row)
{
    using P = TFrm_pz_cj;
    const QStringList attributes = ListLines(columnText(row, "urlattr"));
    if (attributes.isEmpty())
        return problem(QStringLiteral("HTMl网址标记属性名需要至少一个"), P::BasicPage, "M_urlattr");
    // The pattern is compiled once and must match the whole name: ASCII letters, digits and
    // underscores only, so a name with a space or a hyphen fails.
    static const QRegularExpression attributeName(QStringLiteral("^[A-Za-z0-9_]+$"));
    for (const QString& name : attributes) {
        if (!attributeName.match(name).hasMatch())
            return problem(QStringLiteral("属性名只能由英文字母、数字和下划线组成"), P::BasicPage,
                           "M_urlattr");
    }
    // The file attribute names are checked only when downloading is enabled for the rule.
    if (columnFlag(row, "down")) {
        const QStringList signs = ListLines(columnText(row, "filedownsign"));
        if (signs.isEmpty())
            return problem(QStringLiteral("启用下载时，HTMl文件标记属性名需要至少一个"), P::DownloadPage,
                           "M_filedownsign");
        for (const QString& name : signs) {
            if (name.contains(QRegularExpression(QStringLiteral("\\s"))))
                return problem(QStringLiteral("属性名不能有空格"), P::DownloadPage, "M_filedownsign");
        }
    }
    for (const auto& [column, page] :
         {std::pair{"Urllist", int(P::ListPage)}, std::pair{"RLpage", int(P::PaginationPage)},
          std::pair{"RLpageurl", int(P::PaginationPage)}}) {
        if (auto p = checkMarkup(row, column, page))
            return p;
    }
    for (const QString& name : ListLines(columnText(row, "userparaname"))) {
        if (const QString message = CheckItemName(name); !message.isEmpty())
            return problem(message, P::ItemsPage, "LB_items");
    }
    for (const QString& name : ListLines(columnText(row, "pagesname"))) {
        if (const QString message = CheckItemName(name); !message.isEmpty())
            return problem(message, P::PagesPage, "LB_pages");
    }
    for (const NamedBlock& block : SplitBlocks(columnText(row, "userparaflag"))) {
        // Only the sixth comma-separated value of a block is checked, and blocks with fewer than
        // six values are skipped.
        const QStringList values = block.body.split(u',');
        if (values.size() > 5 && hasAny(values.at(5).trimmed(), QStringLiteral("<>.=[]/@%'")))
            return problem(QStringLiteral("名称不能含有“< > . [ ] = / @ % ' ”等符号"), P::ItemsPage, "E_ext");
    }
    if (hasAny(columnText(row, "filetype"), QStringLiteral(".<>=[]/@%|'`")))
        return problem(QStringLiteral("扩展名不能含有“. < > = [ ] / @ % | ' ` ”等符号"), P::DownloadPage,
                       "M_filetype");
    // Said here, where the rule is made, rather than by the plan editor or a run later.
    TRDataCj rule;
    // The rule is filled with the third argument off, unlike runTest, which passes the program's
    // istrimrule setting.
    FillCollectionRule(row, rule, false);
    if (const QString message = CollectionItemPlacementProblem(rule); !message.isEmpty())
        return problem(message, P::PagesPage, "LB_pages");
    return std::nullopt;
}

bool CollectionPagesValid(const QSqlRecord& row)
{
    TRDataCj rule;
    FillCollectionRule(row, rule, false);
    // Checks every page level from the highest down to 1. With no page names the loop does not run
    // and the rule counts as valid.
    for (int level = int(SplitLines(rule.pagesname).size()); level >= 1; --level) {
        // Codes 1 and 2 are accepted, and any code above 2 fails the rule.
        if (CheckCollectionPage(rule, level).code > 2)
            return false;
    }
    return true;
}

} // namespace mossgrove
