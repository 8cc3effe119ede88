#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// The system's secret store, reduced to the three operations the device session needs. Items are
// found by an account name under the application's fixed service name.
//
// A missing item and a store that cannot answer (locked, no Secret Service, no session bus) are
// different outcomes: only the first may ever be taken as "nothing saved".
//
// Implementations resume the caller without touching the store object after their wait, so a
// caller may let the store go while an operation runs.
class CredentialStore
{
public:
    enum class Outcome {
        Done,
        NotFound,
        Failed,
    };

    struct Item {
        Outcome outcome = Outcome::Failed;
        // The item's bytes when outcome is Done.
        QByteArray data;
    };

    virtual ~CredentialStore() = default;

    virtual QCoro::Task<Item> read(QString account) = 0;
    // Creates the item or replaces its data.
    virtual QCoro::Task<Outcome> write(QString account, QByteArray data) = 0;
    // NotFound when there was nothing to remove.
    virtual QCoro::Task<Outcome> remove(QString account) = 0;
};
