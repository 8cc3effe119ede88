#pragma once

#include "Library/LibraryStore.h"

#include <QString>

#include <memory>

class CredentialStore;

// A store started as the program starts one, against the service at `address`, signed in with
// `token` (nobody when it is empty), keeping its libraries under `cacheDir`, so it never reads the
// keychain or the user defaults.
std::unique_ptr<LibraryStore> startedStore(
    const QString &address, const QString &token, const QString &cacheDir, CredentialStore *keychain);
