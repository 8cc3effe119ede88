#pragma once

#include "Core/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>

// A request that waits for the user's consent before the account panel goes on, shown as a
// confirmation dialog. `action` is what confirming runs; it receives the cancellation of the panel
// action it runs in.
struct AccountConsent {
    QUuid id;
    QString provider;
    // true: link the provider's account to the signed-in account; false: create a new library.
    bool link = false;
    std::function<QCoro::Task<>(CancelToken)> action;

    QString title() const;
    QString message() const;
    QString confirmTitle() const;
};
