#include "Accounts/BookAccount.h"

using namespace Qt::StringLiterals;

BookAccount JsonCodec<BookAccount>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return BookAccount {
        Json::field<QString>(object, "userId"_L1),
        Json::field<QString>(object, "libraryId"_L1),
        Json::field<std::optional<QString>>(object, "email"_L1),
        Json::field<bool>(object, "appleLinked"_L1),
        Json::field<std::optional<bool>>(object, "microsoftLinked"_L1),
    };
}

void JsonCodec<BookAccount>::write(JsonWriter &out, const BookAccount &value)
{
    out.beginObject();
    Json::put(out, "userId"_L1, value.userId);
    Json::put(out, "libraryId"_L1, value.libraryId);
    Json::put(out, "email"_L1, value.email);
    Json::put(out, "appleLinked"_L1, value.appleLinked);
    Json::put(out, "microsoftLinked"_L1, value.microsoftLinked);
    out.endObject();
}
