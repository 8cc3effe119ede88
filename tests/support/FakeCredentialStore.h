#pragma once

#include "Accounts/CredentialStore.h"

#include <QHash>

// An in-memory credential store for tests: items by account, every call counted, and each kind of
// operation can be made to fail as a locked or missing keychain would.
class FakeCredentialStore : public CredentialStore
{
public:
    QCoro::Task<Item> read(QString account) override;
    QCoro::Task<Outcome> write(QString account, QByteArray data) override;
    QCoro::Task<Outcome> remove(QString account) override;

    // What the store holds now.
    QHash<QString, QByteArray> items;

    // Make the next operations of a kind fail (the items stay as they are).
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;

    int reads = 0;
    int writes = 0;
    int removes = 0;
};
