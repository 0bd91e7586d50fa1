#pragma once

#include <QString>

namespace mossgrove {

// The configuration-lock password as stored in base.lockpwd: an Argon2id hash in the
// self-describing PHC form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), with its own
// random salt and cost parameters, so the value cannot be turned back into the password
// and two settings of the same password never store the same text. An empty password
// stores an empty value: the lock is off.
QString HashLockPassword(const QString& password);

// Whether entered is the password behind stored. Besides the hash form, a stored value
// written by an older version (the base64 of the password) is still accepted, so an
// existing lock keeps working until the password is set again. An empty stored value
// matches nothing.
bool VerifyLockPassword(const QString& entered, const QString& stored);

// Whether stored is in the old reversible form and should be replaced when the password
// is next set.
bool IsLegacyLockPassword(const QString& stored);

} // namespace mossgrove
