#include "Core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Json {

QJsonValue toValue(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    // QJsonDocument holds only objects and arrays: read a bare value as the one element of an array.
    return QJsonDocument::fromJson('[' + json + ']').array().at(0);
}

} // namespace Json

QUrl JsonCodec<QUrl>::read(JsonReader &in)
{
    const QUrl url(in.readString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw DecodingError(DecodingError::Reason::Invalid, QString(), QStringLiteral("不是完整的网址"));
    return url;
}
