#pragma once

#include "Library/AccountCalls.h"
#include "Library/CaptureQueue.h"
#include "Library/LibrarySession.h"
#include "Library/PersonalLayers.h"
#include "Library/PictureFetcher.h"
#include "Library/ProgressQueue.h"
#include "Library/ServiceRequests.h"
#include "Library/SnapshotStorage.h"
#include "Library/Synchronisation.h"

#include <QMap>
#include <QString>

class CredentialStore;
class LibraryStore;
class QNetworkAccessManager;

// What only the store itself sees: its parts. The store's own source files and its parts include
// this; views and tests never do.
class LibraryStorePrivate
{
public:
    // `credentials` must outlive the store; null makes the store use the desktop keychain.
    LibraryStorePrivate(LibraryStore &store, QMap<QString, QString> environment, CredentialStore *credentials);
    ~LibraryStorePrivate();
    LibraryStorePrivate(const LibraryStorePrivate &) = delete;
    LibraryStorePrivate &operator=(const LibraryStorePrivate &) = delete;

    // The one network manager of every service request, a child of the store.
    QNetworkAccessManager *network;
    ServiceRequests requests;
    AccountCalls accounts;
    PictureFetcher pictures;
    ProgressQueue progress;
    SnapshotStorage snapshots;
    CaptureQueue captures;
    PersonalLayers personal;
    Synchronisation sync;

    // The service, the token and the library folder they open, with the keychain they are saved in.
    LibrarySession session;
};
