#pragma once

#include "Accounts/AppleCredentialProvider.h"

// Linux has no Apple ID service: every question goes unanswered, so a stored Apple user is never
// checked and never signs the device out.
class UnavailableAppleCredentialProvider : public AppleCredentialProvider
{
public:
    QCoro::Task<std::optional<AppleCredentialState>> credentialState(QString appleUser) override;
};
