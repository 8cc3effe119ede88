#pragma once

#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class CredentialStore;

// A store started as the program starts one, against the service at `address`, signed in with
// `token` (nobody when it is empty), keeping its libraries under `cacheDir`, so it never reads the
// keychain or the user defaults.
std::unique_ptr<LibraryStore> startedStore(
    const QString &address, const QString &token, const QString &cacheDir, CredentialStore *keychain);

// The set-up that store tests repeat: a temporary folder for the libraries, a fake keychain, the
// fake reading service listening on 127.0.0.1 with a library, and a store started against it.
// Member of the test object; `start()` in init, `stop()` in cleanup.
class StoreFixture
{
public:
    explicit StoreFixture(QString token = QStringLiteral("test-token"));
    ~StoreFixture();

    // A fresh service holding `library` and a store signed in with the token; false when the
    // folder or the port could not be had.
    bool start(const Snapshot &library);
    // The service half of `start()`: for a test that prepares the service or the folder before it
    // starts the store itself (`store = storeFor(token)`).
    bool serve(const Snapshot &library);
    // Drops the store and the service and empties the folder for the next test.
    void stop();
    // Another store against the same service, signed in with `token` (nobody when empty), over the
    // same folder or, given `subfolder`, over a folder of its own inside it.
    std::unique_ptr<LibraryStore> storeFor(const QString &token, const QString &subfolder = {}) const;
    // A store signed in with nobody against an address it never reaches, with no service started,
    // for tests of the guest library; over the folder, or over `subfolder` inside it.
    std::unique_ptr<LibraryStore> offlineStore(const QString &subfolder = {}) const;

    const QString token;
    QTemporaryDir caches;
    mutable FakeCredentialStore keychain;
    std::unique_ptr<FakeReadingService> service;
    std::unique_ptr<LibraryStore> store;

private:
    QString folder(const QString &subfolder) const;
};
