#pragma once

#include "Accounts/AppleCredentialProvider.h"

#include <QObject>
#include <QStringList>

// The platform's Apple ID service for tests: answers with `state` (none: the platform failed), or
// holds the answer until release() when `hold` is set.
class FakeAppleCredentialProvider : public QObject, public AppleCredentialProvider
{
    Q_OBJECT

public:
    QCoro::Task<std::optional<AppleCredentialState>> credentialState(QString appleUser) override;
    void release() { emit released(); }

    std::optional<AppleCredentialState> state = AppleCredentialState::Authorized;
    bool hold = false;
    QStringList asked;

Q_SIGNALS:
    void askedHeld();
    void released();
};
