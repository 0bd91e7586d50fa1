/*
 * Gates configuration windows behind the lock password and returns true when the window may open.
 */
#include "config/confirmunlock.h"

#include "config/prompts.h"
#include "storage/lockpassword.h"
#include "storage/settings.h"

namespace mossgrove {

bool ConfirmUnlock(QWidget* parent, ProgramSettings& settings)
{
    if (!settings.configLocked)
        return true;
    const auto entered =
        UiPrompts().input(parent, QStringLiteral("MV"), QStringLiteral("请输入锁定密码："), true, {});
    // Cancelling the prompt returns false without a message, and the lock stays on.
    if (!entered)
        return false;
    if (!VerifyLockPassword(*entered, settings.base.lockpwd)) {
        Inform(parent, QStringLiteral("您输入的密码错误"));
        return false;
    }
    settings.configLocked = false;
    return true;
}

} // namespace mossgrove
