#pragma once

#include "Library/DecodingError.h"
#include "Library/JsonWriter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <type_traits>

// The JSON form of a type: `static T read(const QJsonValue &)` (throws DecodingError) and
// `static void write(JsonWriter &, const T &)`. Records specialise it next to their definition.
//
// Reading is strict on purpose: a required member that is missing, null or of the wrong type makes
// the record unreadable (there is no fallback to defaults), and one unreadable record makes the
// whole document unreadable, so a half-understood library is never shown or stored.
template<class T>
struct JsonCodec;

namespace Json {

template<class T>
struct IsOptional : std::false_type {
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

QJsonObject object(const QJsonValue &value);

// A required member: present, not null, of the right type. Optional members (std::optional<T>)
// read missing and null alike as absent.
template<class T>
T field(const QJsonObject &object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    if constexpr (IsOptional<T>::value) {
        if (it == object.constEnd() || (*it).isNull())
            return std::nullopt;
        try {
            return JsonCodec<typename T::value_type>::read(*it);
        } catch (const DecodingError &error) {
            throw error.within(QString(key));
        }
    } else {
        if (it == object.constEnd() || (*it).isNull())
            throw DecodingError(DecodingError::Reason::Missing, QString(key));
        try {
            return JsonCodec<T>::read(*it);
        } catch (const DecodingError &error) {
            throw error.within(QString(key));
        }
    }
}

// Writes a member; an absent optional is left out entirely, never written as null.
template<class T>
void put(JsonWriter &out, QLatin1StringView key, const T &value)
{
    if constexpr (IsOptional<T>::value) {
        if (value) {
            out.key(key);
            JsonCodec<typename T::value_type>::write(out, *value);
        }
    } else {
        out.key(key);
        JsonCodec<T>::write(out, value);
    }
}

QJsonValue parse(const QByteArray &bytes);

// A whole document, all or nothing.
template<class T>
T decode(const QByteArray &bytes)
{
    return JsonCodec<T>::read(parse(bytes));
}

// Compact JSON text; the member order carries no meaning.
template<class T>
QByteArray encode(const T &value)
{
    JsonWriter out;
    JsonCodec<T>::write(out, value);
    return out.take();
}

// For the few places that need a value to merge into a request body.
template<class T>
QJsonValue toValue(const T &value)
{
    return parse(encode(value));
}

} // namespace Json

template<>
struct JsonCodec<QString> {
    static QString read(const QJsonValue &value);
    static void write(JsonWriter &out, const QString &value) { out.value(value); }
};

template<>
struct JsonCodec<qint64> {
    // Integers stay exact across the whole 64-bit range; a fraction is a wrong type.
    static qint64 read(const QJsonValue &value);
    static void write(JsonWriter &out, qint64 value) { out.value(value); }
};

template<>
struct JsonCodec<bool> {
    static bool read(const QJsonValue &value);
    static void write(JsonWriter &out, bool value) { out.value(value); }
};

template<class T>
struct JsonCodec<QList<T>> {
    static QList<T> read(const QJsonValue &value)
    {
        if (!value.isArray())
            throw DecodingError(DecodingError::Reason::WrongType, QString(), QStringLiteral("列表"));
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        qsizetype index = 0;
        for (const QJsonValue item : array) {
            if (item.isNull())
                throw DecodingError(DecodingError::Reason::Missing, QStringLiteral("[%1]").arg(index));
            try {
                result.append(JsonCodec<T>::read(item));
            } catch (const DecodingError &error) {
                throw error.within(QStringLiteral("[%1]").arg(index));
            }
            ++index;
        }
        return result;
    }
    static void write(JsonWriter &out, const QList<T> &list)
    {
        out.beginArray();
        for (const T &item : list)
            JsonCodec<T>::write(out, item);
        out.endArray();
    }
};

// A JSON object used as a dictionary from text keys to values of one type.
template<class T>
struct JsonCodec<QMap<QString, T>> {
    static QMap<QString, T> read(const QJsonValue &value)
    {
        const QJsonObject object = Json::object(value);
        QMap<QString, T> result;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if ((*it).isNull())
                throw DecodingError(DecodingError::Reason::Missing, it.key());
            try {
                result.insert(it.key(), JsonCodec<T>::read(*it));
            } catch (const DecodingError &error) {
                throw error.within(it.key());
            }
        }
        return result;
    }
    static void write(JsonWriter &out, const QMap<QString, T> &map)
    {
        out.beginObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            out.key(it.key());
            JsonCodec<T>::write(out, it.value());
        }
        out.endObject();
    }
};
