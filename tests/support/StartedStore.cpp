/*
 * Builds library stores for tests and waits until their start task has finished, so callers get a
 * store that is ready to use. StoreFixture adds the service, the folder and the keychain that its
 * stores share; serve() must have succeeded before storeFor(), which asks the service for its
 * address.
 */
#include "StartedStore.h"

#include "TaskWaiter.h"

#include <QDir>

using namespace Qt::StringLiterals;

std::unique_ptr<LibraryStore> startedStore(
    const QString &address, const QString &token, const QString &cacheDir, CredentialStore *keychain)
{
    // The settings are passed as a map, so the process's own environment stays unchanged.
    LibraryStore::Environment environment {{u"READING_SERVICE_URL"_s, address}, {u"READING_CACHE_DIR"_s, cacheDir}};
    if (!token.isEmpty())
        environment.insert(u"READING_TOKEN"_s, token);
    auto store = std::make_unique<LibraryStore>(std::move(environment), keychain);
    TaskWaiter::wait(store->start());
    return store;
}

StoreFixture::StoreFixture(QString token)
    : token(std::move(token))
{
}

StoreFixture::~StoreFixture()
{
    stop();
}

bool StoreFixture::start(const Snapshot &library)
{
    if (!serve(library))
        return false;
    store = storeFor(token);
    return true;
}

bool StoreFixture::serve(const Snapshot &library)
{
    if (!caches.isValid())
        return false;
    // The service gets the same token that start() signs in with.
    service = std::make_unique<FakeReadingService>(token);
    if (!service->listen())
        return false;
    service->library().seed(library);
    return true;
}

void StoreFixture::stop()
{
    // The store first: going away waits for its writes, and its requests end before the service.
    store.reset();
    service.reset();
    if (caches.isValid()) {
        // The folder is removed whole and made again under the same path, because `caches` keeps
        // that path for the next test.
        QDir(caches.path()).removeRecursively();
        QDir().mkpath(caches.path());
    }
}

std::unique_ptr<LibraryStore> StoreFixture::storeFor(const QString &withToken, const QString &subfolder) const
{
    return startedStore(service->url(), withToken, folder(subfolder), &keychain);
}

std::unique_ptr<LibraryStore> StoreFixture::offlineStore(const QString &subfolder) const
{
    // No token is passed, so the store starts with nobody signed in.
    return startedStore(u"https://reading.example"_s, QString(), folder(subfolder), &keychain);
}

QString StoreFixture::folder(const QString &subfolder) const
{
    return subfolder.isEmpty() ? caches.path() : caches.filePath(subfolder);
}
