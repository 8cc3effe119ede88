#pragma once

#include "Accounts/BookAccount.h"

#include <QString>

#include <optional>

// The device session as the keychain item keeps it.
struct SavedDeviceSession {
    QString serviceURL;
    QString token;
    std::optional<BookAccount> account {};
    // Name of the library's cache folder (64 lower-case hexadecimal digits) for an account session.
    std::optional<QString> cacheScope {};
    // Apple user identifier whose credential state is checked at start.
    std::optional<QString> appleUser {};
};

template<>
struct JsonCodec<SavedDeviceSession> {
    static SavedDeviceSession read(JsonReader &in);
    static void write(JsonWriter &out, const SavedDeviceSession &value);
};
