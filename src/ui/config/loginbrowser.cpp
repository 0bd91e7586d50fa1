/*
 * Keeps the one installed login browser in a function-local static and runs it on a checked login
 * address. InstallLoginBrowser replaces what was there; until then the function is empty and
 * AskLoginCookies refuses with a message.
 */
#include "config/loginbrowser.h"

#include "config/prompts.h"

namespace mossgrove {

namespace {

LoginBrowser& installed()
{
    static LoginBrowser browser;
    return browser;
}

} // namespace

void InstallLoginBrowser(LoginBrowser browser)
{
    installed() = std::move(browser);
}

std::optional<QString> AskLoginCookies(QWidget* parent, const QString& loginUrl)
{
    const QString url = loginUrl.trimmed();
    if (url.isEmpty() || url == QLatin1String("http://")) {
        Inform(parent, QStringLiteral("请填写正确登录网址"));
        return std::nullopt;
    }
    if (!installed()) {
        Inform(parent, QStringLiteral("登录浏览器不可用"));
        return std::nullopt;
    }
    return installed()(parent, url);
}

} // namespace mossgrove
