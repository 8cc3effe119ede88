#include "Accounts/AccountReplies.h"

using namespace Qt::StringLiterals;

AccountReply::Start JsonCodec<AccountReply::Start>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    const QString text = Json::field<QString>(object, "url"_L1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw DecodingError(DecodingError::Reason::Invalid, QStringLiteral("url"), QStringLiteral("不是完整的网址"));
    return AccountReply::Start {url, Json::field<QString>(object, "state"_L1)};
}

AccountReply::Response JsonCodec<AccountReply::Response>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return AccountReply::Response {
        Json::field<std::optional<QString>>(object, "confirm"_L1),
        Json::field<std::optional<bool>>(object, "linked"_L1),
    };
}

AccountReply::Device JsonCodec<AccountReply::Device>::read(const QJsonValue &value)
{
    return AccountReply::Device {Json::field<QString>(Json::object(value), "token"_L1)};
}

AccountReply::Preference JsonCodec<AccountReply::Preference>::read(const QJsonValue &value)
{
    return AccountReply::Preference {Json::field<bool>(Json::object(value), "enabled"_L1)};
}
