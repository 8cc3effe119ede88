#include "Accounts/SavedDeviceSession.h"

using namespace Qt::StringLiterals;

SavedDeviceSession JsonCodec<SavedDeviceSession>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return SavedDeviceSession {
        Json::field<QString>(object, "serviceURL"_L1),
        Json::field<QString>(object, "token"_L1),
        Json::field<std::optional<BookAccount>>(object, "account"_L1),
        Json::field<std::optional<QString>>(object, "cacheScope"_L1),
        Json::field<std::optional<QString>>(object, "appleUser"_L1),
    };
}

void JsonCodec<SavedDeviceSession>::write(JsonWriter &out, const SavedDeviceSession &value)
{
    out.beginObject();
    Json::put(out, "serviceURL"_L1, value.serviceURL);
    Json::put(out, "token"_L1, value.token);
    Json::put(out, "account"_L1, value.account);
    Json::put(out, "cacheScope"_L1, value.cacheScope);
    Json::put(out, "appleUser"_L1, value.appleUser);
    out.endObject();
}
