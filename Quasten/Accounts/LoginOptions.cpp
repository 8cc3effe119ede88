#include "Accounts/LoginOptions.h"

using namespace Qt::StringLiterals;

LoginOptions JsonCodec<LoginOptions>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return LoginOptions {
        Json::field<QString>(object, "registration"_L1),
        Json::field<bool>(object, "microsoft"_L1),
        Json::field<bool>(object, "model"_L1),
        Json::field<QString>(object, "provider"_L1),
        Json::field<std::optional<bool>>(object, "legacy"_L1),
        Json::field<std::optional<bool>>(object, "emailVerification"_L1),
    };
}
