#include "config/savechecks.h"

#include "config/prompts.h"
#include "storage/validators.h"

#include <QLineEdit>

namespace mossgrove {

void WarnAboutCheckUrl(QWidget* parent, QLineEdit* checkUrl)
{
    // "应用" then "确定" saves the same text twice; it is worth one warning.
    static const char* const kWarned = "warnedCheckUrl";
    const QString url = checkUrl->text();
    const QString warning = CheckUrlWarning(url);
    if (warning.isEmpty() || checkUrl->property(kWarned).toString() == url)
        return;
    checkUrl->setProperty(kWarned, url);
    UiPrompts().message(parent, QStringLiteral("警告"), warning, Prompts::Icon::Warning);
}

} // namespace mossgrove
