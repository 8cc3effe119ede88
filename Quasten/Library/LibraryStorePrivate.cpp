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
    , session(store, std::move(environment), credentials)
{
}

LibraryStorePrivate::~LibraryStorePrivate() = default;
