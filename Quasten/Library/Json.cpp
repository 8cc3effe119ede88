#include "Library/Json.h"

namespace Json {

QJsonObject object(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodingError(DecodingError::Reason::WrongType, QString(), QStringLiteral("对象"));
    return value.toObject();
}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Reason::NotJson, QString());
    if (document.isArray())
        return document.array();
    return document.object();
}

} // namespace Json

QString JsonCodec<QString>::read(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodingError(DecodingError::Reason::WrongType, QString(), QStringLiteral("文本"));
    return value.toString();
}

qint64 JsonCodec<qint64>::read(const QJsonValue &value)
{
    // toInteger answers its default for anything that is not an integral number within qint64, so
    // two different defaults tell a real integer from a fraction or an overflow.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (!value.isDouble() || a != b)
        throw DecodingError(DecodingError::Reason::WrongType, QString(), QStringLiteral("整数"));
    return a;
}

bool JsonCodec<bool>::read(const QJsonValue &value)
{
    if (!value.isBool())
        throw DecodingError(DecodingError::Reason::WrongType, QString(), QStringLiteral("布尔值"));
    return value.toBool();
}
