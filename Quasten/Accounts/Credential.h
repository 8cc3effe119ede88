#pragma once

#include "Accounts/CredentialStore.h"
#include "Accounts/SavedDeviceSession.h"

#include <QString>

#include <optional>

// The device session kept across restarts in one keychain item (account "personal-library" under
// the application's service name), as the JSON of SavedDeviceSession.
//
// Both operations use `store` only until their first wait, so the caller's store only has to
// outlive the call itself, not the keychain's answer.
class Credential
{
public:
    // The item's account name.
    static QString account();

    enum class Status {
        // A session saved for the address asked about.
        Found,
        // No item, an item for another address, or an item that is not a session: nothing to use.
        Absent,
        // The keychain could not be read (locked, no Secret Service, no session bus). Whatever it
        // holds is unknown, so the caller must not treat it as signed out for good: saving an empty
        // session now would delete a session that may well be there.
        Unavailable,
    };

    struct Loaded {
        Status status = Status::Absent;
        // Set exactly when status is Found.
        std::optional<SavedDeviceSession> session;
    };

    // Saves `session`, or deletes the item when its token is empty (a missing item is fine then).
    // Throws CoreFailure "无法从钥匙串清除设备会话" when the delete fails and
    // "无法将访问令牌存入钥匙串" when the write fails.
    static QCoro::Task<void> save(CredentialStore &store, SavedDeviceSession session);

    // The session saved for exactly `serviceURL` (text equality), never a session of another
    // address. Never throws.
    static QCoro::Task<Loaded> load(CredentialStore &store, QString serviceURL);
};
