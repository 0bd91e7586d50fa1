/*
 * Detects password forms in fetched pages and writes work-log hints that a rule's login cookies
 * may have expired. A hint is given only when the relevant cookie text is non-blank after control
 * characters are trimmed. The article's loginHintGiven flag, set by both the collection and the
 * publishing hint, allows at most one of them per article. NoteCollectionLoginPage adds a red
 * warning before handing over to the collection hint.
 */
#include "engine/collect/loginhints.h"

#include "base/log.h"
#include "rules/codepage.h"

#include <QRegularExpression>

namespace mossgrove {

bool IsLoginForm(const QString& page)
{
    // Static so the pattern is compiled once; it matches an input tag whose type attribute is
    // password, quoted or not, with case ignored, e.g. <INPUT TYPE=password>.
    static const QRegularExpression password(QStringLiteral(R"(<input\b[^>]*\btype\s*=\s*["']?password\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return page.contains(password);
}

void LogCollectionLoginHint(const TRDataCj& rule)
{
    if (TrimControl(rule.lgcookies).isEmpty())
        return;
    LogLine(Pane::Info,
            QStringLiteral("提示：采集规则使用了登录Cookies，登录可能已过期，"
                           "请在 采集配置 → 登录设置 中重新获取登录Cookies"),
            LogColour::Green);
}

void HintCollectionLoginExpired(TRDataFile& file)
{
    // The flag is shared with the publishing hint, so whichever hint comes first silences the
    // other for this article.
    if (file.loginHintGiven || TrimControl(file.cj.lgcookies).isEmpty())
        return;
    file.loginHintGiven = true;
    LogCollectionLoginHint(file.cj);
}

void HintPublishingLoginExpired(TRDataFile& file)
{
    const TRDataPost& post = file.post;
    // Only rules that publish with login (isloginpost) and carry cookies get this hint.
    if (file.loginHintGiven || !post.isloginpost || TrimControl(post.postcookies).isEmpty())
        return;
    file.loginHintGiven = true;
    LogLine(Pane::Info,
            QStringLiteral("提示：发布规则使用了登录Cookies，登录可能已过期，"
                           "请在 发布配置 → 模拟Web发布 → 获取登录Cookies 中重新获取"),
            LogColour::Green);
}

void NoteCollectionLoginPage(TRDataFile& file, const QString& page)
{
    // The warning is skipped too once a hint was given, so a second login page for the same
    // article logs nothing.
    if (file.loginHintGiven || TrimControl(file.cj.lgcookies).isEmpty() || !IsLoginForm(page))
        return;
    LogLine(Pane::Info, QStringLiteral("警告：采集到的页面是登录页面（含密码输入框）"), LogColour::Red);
    HintCollectionLoginExpired(file);
}

} // namespace mossgrove
