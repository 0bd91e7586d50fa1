#include "storage/lockpassword.h"

#include "rules/codepage.h"

#include <sodium.h>

namespace mossgrove {

namespace {

const QLatin1String kArgon2idPrefix("$argon2id$");

bool sodiumReady()
{
    // sodium_init is idempotent and thread-safe; it fails only without a usable random source.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString HashLockPassword(const QString& password)
{
    if (password.isEmpty())
        return {};
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES] = {};
    // The interactive limits (about 64 MB and a fraction of a second) suit a password asked
    // for when a window opens.
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool IsLegacyLockPassword(const QString& stored)
{
    const QString s = stored.trimmed();
    return !s.isEmpty() && !s.startsWith(kArgon2idPrefix);
}

bool VerifyLockPassword(const QString& entered, const QString& stored)
{
    const QString s = stored.trimmed();
    if (s.isEmpty())
        return false;
    if (IsLegacyLockPassword(s)) {
        // Older versions stored the base64 of the password in the working code page.
        return QString::fromLatin1(ToNarrow(entered).toBase64()) == s;
    }
    if (!sodiumReady())
        return false;
    const QByteArray hash = s.toLatin1();
    const QByteArray utf8 = entered.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace mossgrove
