#include "Library/LibraryStorePrivate.h"

#include "Accounts/CredentialStore.h"
#include "Accounts/KeychainCredentialStore.h"
#include "Library/LibraryStore.h"

#include <QNetworkAccessManager>

LibraryStorePrivate::LibraryStorePrivate(
    LibraryStore &store, QMap<QString, QString> environment, CredentialStore *credentials)
    : network(new QNetworkAccessManager(&store))
    , requests(store, network)
    , accounts(store, requests)
    , pictures(store, requests)
    , progress(store, requests)
    , snapshots(store)
    , captures(store, requests)
    , personal(store, requests)
    , sync(store, requests, snapshots, pictures, progress)
    , env(std::move(environment))
    , credentials(credentials)
{
    if (!this->credentials) {
        ownCredentials = std::make_unique<KeychainCredentialStore>();
        this->credentials = ownCredentials.get();
    }
}

LibraryStorePrivate::~LibraryStorePrivate() = default;
