#pragma once

#include "Core/Json.h"

#include <QString>

#include <optional>

// The signed-in account as the service describes it. `libraryId` names the library's cache scope.
struct BookAccount {
    QString userId;
    QString libraryId;
    std::optional<QString> email;
    bool appleLinked = false;
    // Absent when the service does not say; the only field that changes after construction.
    std::optional<bool> microsoftLinked {};

    friend bool operator==(const BookAccount &, const BookAccount &) = default;
};

template<>
struct JsonCodec<BookAccount> {
    static BookAccount read(JsonReader &in);
    static void write(JsonWriter &out, const BookAccount &value);
};
