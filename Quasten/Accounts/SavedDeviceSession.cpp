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

QJsonValue JsonCodec<SavedDeviceSession>::write(const SavedDeviceSession &value)
{
    QJsonObject object;
    Json::put(object, "serviceURL"_L1, value.serviceURL);
    Json::put(object, "token"_L1, value.token);
    Json::put(object, "account"_L1, value.account);
    Json::put(object, "cacheScope"_L1, value.cacheScope);
    Json::put(object, "appleUser"_L1, value.appleUser);
    return object;
}
