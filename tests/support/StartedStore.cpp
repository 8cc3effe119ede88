#include "StartedStore.h"

#include "TaskWaiter.h"

using namespace Qt::StringLiterals;

std::unique_ptr<LibraryStore> startedStore(
    const QString &address, const QString &token, const QString &cacheDir, CredentialStore *keychain)
{
    LibraryStore::Environment environment {{u"READING_SERVICE_URL"_s, address}, {u"READING_CACHE_DIR"_s, cacheDir}};
    if (!token.isEmpty())
        environment.insert(u"READING_TOKEN"_s, token);
    auto store = std::make_unique<LibraryStore>(std::move(environment), keychain);
    TaskWaiter::wait(store->start());
    return store;
}
