/*
 * Answers none at once, whatever user is asked about.
 */
#include "Accounts/UnavailableAppleCredentialProvider.h"

QCoro::Task<std::optional<AppleCredentialState>> UnavailableAppleCredentialProvider::credentialState(QString)
{
    co_return std::nullopt;
}
