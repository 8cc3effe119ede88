#pragma once

#include "Core/Json.h"

#include <QString>
#include <QUrl>

#include <optional>

// The small replies of single account calls; each is read by one operation and never sent.
namespace AccountReply {

// POST "browser/start": where the browser goes, and the state its callback must carry back.
struct Start {
    QUrl url;
    QString state;
};

// POST "browser/finish".
struct Response {
    std::optional<QString> confirm;
    std::optional<bool> linked;
};

// The token of a login reply; the same bytes also decode as the BookAccount beside it.
struct Device {
    QString token;
};

// GET or POST "ai".
struct Preference {
    bool enabled = false;
};

} // namespace AccountReply

template<>
struct JsonCodec<AccountReply::Start> {
    // "url" must be an absolute address.
    static AccountReply::Start read(JsonReader &in);
};

template<>
struct JsonCodec<AccountReply::Response> {
    static AccountReply::Response read(JsonReader &in);
};

template<>
struct JsonCodec<AccountReply::Device> {
    static AccountReply::Device read(JsonReader &in);
};

template<>
struct JsonCodec<AccountReply::Preference> {
    static AccountReply::Preference read(JsonReader &in);
};
