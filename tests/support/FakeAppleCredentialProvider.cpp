/*
 * Records each question, then answers with the state read after any hold, so it can change
 * meanwhile.
 */
#include "FakeAppleCredentialProvider.h"

#include <QCoro/QCoroSignal>

QCoro::Task<std::optional<AppleCredentialState>> FakeAppleCredentialProvider::credentialState(QString appleUser)
{
    asked.append(appleUser);
    if (hold) {
        emit askedHeld();
        co_await qCoro(this, &FakeAppleCredentialProvider::released);
    }
    co_return state;
}
