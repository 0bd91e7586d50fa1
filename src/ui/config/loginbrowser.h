#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace mossgrove {

// Opens the login browser on an address; the cookie text ("name=value; name=value") when
// the user confirms, nothing when the window is cancelled.
using LoginBrowser = std::function<std::optional<QString>(QWidget* parent, const QString& url)>;

// The browser brings a whole web engine with it, so it lives in its own library and the
// windowed program installs it at start; tests install their own.
void InstallLoginBrowser(LoginBrowser browser);

// What the rule editors' "登录获取Cookies" buttons run: an address that is empty or only
// "http://" gets "请填写正确登录网址" and no window; otherwise the browser opens on it and
// the cookie text it returns is handed back for the editor's cookie field (lgcookies or
// postcookies).
std::optional<QString> AskLoginCookies(QWidget* parent, const QString& loginUrl);

} // namespace mossgrove
