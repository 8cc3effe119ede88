#pragma once

#include "Core/Json.h"

#include <QString>

#include <optional>

// The sign-in options a service offers. The defaults exist only so that the account panel has a
// value before the first reply; a reply must carry the four required members all the same.
struct LoginOptions {
    QString registration = QStringLiteral("closed");
    bool microsoft = false;
    bool model = false;
    QString provider;
    // Set to true only by the fallback for services without an options call.
    std::optional<bool> legacy {};
    std::optional<bool> emailVerification {};

    friend bool operator==(const LoginOptions &, const LoginOptions &) = default;
};

// Decoded only; the options are never sent.
template<>
struct JsonCodec<LoginOptions> {
    static LoginOptions read(JsonReader &in);
};
