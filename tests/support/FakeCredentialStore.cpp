/*
 * Serves credentials from a hash. Each call is counted before its failure switch is checked, so
 * failed calls count too and leave the items untouched.
 */
#include "FakeCredentialStore.h"

QCoro::Task<CredentialStore::Item> FakeCredentialStore::read(QString account)
{
    ++reads;
    if (failReads)
        co_return Item {Outcome::Failed, {}};
    const auto it = items.constFind(account);
    if (it == items.constEnd())
        co_return Item {Outcome::NotFound, {}};
    co_return Item {Outcome::Done, *it};
}

QCoro::Task<CredentialStore::Outcome> FakeCredentialStore::write(QString account, QByteArray data)
{
    ++writes;
    if (failWrites)
        co_return Outcome::Failed;
    items.insert(account, data);
    co_return Outcome::Done;
}

QCoro::Task<CredentialStore::Outcome> FakeCredentialStore::remove(QString account)
{
    ++removes;
    if (failRemoves)
        co_return Outcome::Failed;
    // QHash::remove reports whether the key existed: removing an account twice gives Done, then
    // NotFound.
    co_return items.remove(account) ? Outcome::Done : Outcome::NotFound;
}
