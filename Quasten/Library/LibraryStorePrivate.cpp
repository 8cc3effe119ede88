#include "Library/LibraryStorePrivate.h"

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
    , session(store, std::move(environment), credentials)
{
}

LibraryStorePrivate::~LibraryStorePrivate() = default;
