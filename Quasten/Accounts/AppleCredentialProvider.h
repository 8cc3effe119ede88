#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The platform's answer on whether an Apple user's Apple ID credential is still valid for this
// application.
enum class AppleCredentialState {
    Revoked,
    Authorized,
    NotFound,
    Transferred,
    // A state the platform may add later; it counts as valid.
    Other,
};

// Asks the platform for an Apple user's credential state. One small wrapper per platform; tests
// inject a fake.
class AppleCredentialProvider
{
public:
    virtual ~AppleCredentialProvider() = default;

    // None when the platform could not answer (an error, or no Apple ID service at all).
    virtual QCoro::Task<std::optional<AppleCredentialState>> credentialState(QString appleUser) = 0;
};
