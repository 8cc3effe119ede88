#pragma once

#include "Library/AccountCalls.h"
#include "Library/CaptureQueue.h"
#include "Library/PersonalLayers.h"
#include "Library/PictureFetcher.h"
#include "Library/ProgressQueue.h"
#include "Library/ServiceRequests.h"
#include "Library/SnapshotStorage.h"
#include "Library/Synchronisation.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class CredentialStore;
class LibraryStore;
class QNetworkAccessManager;

// What only the store itself sees: its parts and the bookkeeping of its session. The store's own
// source files and its parts include this; views and tests never do.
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

    // The process environment at creation, read for the service address, the token and the cache
    // folder.
    QMap<QString, QString> env;
    std::unique_ptr<CredentialStore> ownCredentials;
    CredentialStore *credentials;
    // The keychain could not be read at start: a session may be saved there that this run never
    // saw, so signing out without having installed anything must not delete it.
    bool keychainUnread = false;
    // An install runs; the next one waits for installReleased.
    bool installing = false;
    // The Apple user the session signed in with, whose credential the Apple check asks about.
    std::optional<QString> appleUser;
};
