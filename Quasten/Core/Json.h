#pragma once

#include "Core/DecodingError.h"
#include "Core/JsonMemberNames.h"
#include "Core/JsonReader.h"
#include "Core/JsonWriter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// The JSON form of a type: `static T read(JsonReader &)` and `static void write(JsonWriter &,
// const T &)`. Records specialise it next to their definition, usually through Json::readRecord and
// Json::writeRecord over one table of their members, so that reading and writing cannot disagree.
//
// Reading is strict on purpose: a required member that is missing, null or of the wrong type makes
// the record unreadable (there is no fallback to defaults), and one unreadable record makes the
// whole document unreadable, so a half-understood library is never shown or stored. Members a
// record does not know are skipped; a member named twice in one object makes it unreadable.
template<class T>
struct JsonCodec;

namespace Json {

template<class T>
struct IsOptional : std::false_type {
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

// One member of a record's JSON object: its name and the field it fills. A std::optional field is
// an optional member (missing or null read as absent, absent is left out when written); any other
// field is required.
template<class Record, class Field>
struct Member {
    QLatin1StringView name;
    Field Record::*field;
};

template<class Record, class Field>
constexpr Member<Record, Field> member(QLatin1StringView name, Field Record::*field)
{
    return {name, field};
}

// Reads one value into `target`; a null is absent for an optional and an error otherwise.
template<class T>
void readValue(JsonReader &in, T &target)
{
    if constexpr (IsOptional<T>::value) {
        if (in.tryNull())
            target.reset();
        else
            target = JsonCodec<typename T::value_type>::read(in);
    } else {
        if (in.tryNull())
            throw DecodingError(DecodingError::Reason::Missing, QString());
        target = JsonCodec<T>::read(in);
    }
}

template<class T>
void writeValue(JsonWriter &out, QLatin1StringView name, const T &value)
{
    if constexpr (IsOptional<T>::value) {
        if (value) {
            out.key(name);
            JsonCodec<typename T::value_type>::write(out, *value);
        }
    } else {
        out.key(name);
        JsonCodec<T>::write(out, value);
    }
}

namespace detail {
template<class Record, class Members, std::size_t... I>
void readMember(JsonReader &in, Record &record, const Members &members, std::size_t index, std::index_sequence<I...>)
{
    ((index == I ? (readValue(in, record.*(std::get<I>(members).field)), true) : false) || ...);
}

template<std::size_t count>
std::size_t findMember(QByteArrayView name, const QLatin1StringView (&names)[count], std::size_t hint)
{
    // Records are written in declaration order, so the expected member almost always comes next.
    if (hint < count && name == QByteArrayView(names[hint].data(), names[hint].size()))
        return hint;
    for (std::size_t i = 0; i < count; ++i)
        if (name == QByteArrayView(names[i].data(), names[i].size()))
            return i;
    return count;
}
} // namespace detail

template<class Record, class... Fields>
Record readRecord(JsonReader &in, const std::tuple<Member<Record, Fields>...> &members)
{
    constexpr std::size_t count = sizeof...(Fields);
    static_assert(count <= 64);
    const auto indices = std::index_sequence_for<Fields...>();
    constexpr bool required[] = {!IsOptional<Fields>::value...};

    QLatin1StringView names[count];
    std::apply(
        [&names](const auto &...member) {
            std::size_t i = 0;
            ((names[i++] = member.name), ...);
        },
        members);

    Record record {};
    quint64 seen = 0;
    // Names the record does not know are rare, so only they are kept to find repetitions.
    std::optional<JsonMemberNames> unknown;
    std::size_t hint = 0;
    in.beginObject();
    while (in.nextMember()) {
        const std::size_t index = detail::findMember(in.memberName(), names, hint);
        if (index == count) {
            if (!unknown)
                unknown.emplace();
            unknown->add(in);
            in.skipValue();
            continue;
        }
        if (seen & (quint64(1) << index))
            JsonReader::duplicateMember(in.memberName());
        try {
            detail::readMember(in, record, members, index, indices);
        } catch (const DecodingError &error) {
            throw error.within(QString(names[index]));
        }
        seen |= quint64(1) << index;
        hint = index + 1;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (required[i] && !(seen & (quint64(1) << i)))
            throw DecodingError(DecodingError::Reason::Missing, QString(names[i]));
    return record;
}

template<class Record, class... Fields>
void writeRecord(JsonWriter &out, const Record &record, const std::tuple<Member<Record, Fields>...> &members)
{
    out.beginObject();
    std::apply([&](const auto &...member) { (writeValue(out, member.name, record.*(member.field)), ...); }, members);
    out.endObject();
}

// A whole document, all or nothing.
template<class T>
T decode(QByteArrayView bytes)
{
    JsonReader in(bytes);
    T value = JsonCodec<T>::read(in);
    in.finish();
    return value;
}

// A JSON object of records (a queue kept by key) read member by member: the members that read as T,
// and how many did not. One unreadable member costs only itself; a name given twice costs every
// member of that name. Throws DecodingError only when the text is no JSON object at all.
template<class T>
struct Members {
    QMap<QString, T> readable;
    qsizetype unreadable = 0;
};

template<class T>
Members<T> decodeMembers(QByteArrayView bytes)
{
    JsonReader in(bytes);
    in.beginObject();
    Members<T> members;
    JsonMemberNames seen;
    while (in.nextMember()) {
        const bool first = seen.insert(in);
        const QString key = QString::fromUtf8(in.memberName());
        const QByteArrayView text = in.rawValue();
        if (!first) {
            if (members.readable.remove(key) > 0)
                ++members.unreadable;
            ++members.unreadable;
            continue;
        }
        try {
            // Read as in place: inside the one object.
            JsonReader value(text, 1);
            T record {};
            readValue(value, record);
            value.finish();
            members.readable.insert(key, std::move(record));
        } catch (const DecodingError &) {
            ++members.unreadable;
        }
    }
    in.finish();
    return members;
}

// Compact JSON text; the member order carries no meaning.
template<class T>
QByteArray encode(const T &value)
{
    JsonWriter out;
    JsonCodec<T>::write(out, value);
    return out.take();
}

// The document as a QJsonValue, for the few places that merge a record into a request body.
QJsonValue toValue(const QByteArray &json);
template<class T>
QJsonValue toValue(const T &value)
{
    return toValue(encode(value));
}

} // namespace Json

template<>
struct JsonCodec<QString> {
    static QString read(JsonReader &in) { return in.readString(); }
    static void write(JsonWriter &out, const QString &value) { out.value(value); }
};

template<>
struct JsonCodec<qint64> {
    // Integers stay exact across the whole 64-bit range; a fraction is a wrong type.
    static qint64 read(JsonReader &in) { return in.readInteger(); }
    static void write(JsonWriter &out, qint64 value) { out.value(value); }
};

template<>
struct JsonCodec<bool> {
    static bool read(JsonReader &in) { return in.readBool(); }
    static void write(JsonWriter &out, bool value) { out.value(value); }
};

// An absolute address, sent as text.
template<>
struct JsonCodec<QUrl> {
    static QUrl read(JsonReader &in);
    static void write(JsonWriter &out, const QUrl &value) { out.value(value.toString(QUrl::FullyEncoded)); }
};

template<class T>
struct JsonCodec<QList<T>> {
    static QList<T> read(JsonReader &in)
    {
        QList<T> result;
        in.beginArray();
        while (in.nextElement()) {
            try {
                result.append(T {});
                Json::readValue(in, result.last());
            } catch (const DecodingError &error) {
                throw error.within(QStringLiteral("[%1]").arg(result.size() - 1));
            }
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
    static QMap<QString, T> read(JsonReader &in)
    {
        QMap<QString, T> result;
        in.beginObject();
        while (in.nextMember()) {
            const QString key = QString::fromUtf8(in.memberName());
            if (result.contains(key))
                JsonReader::duplicateMember(in.memberName());
            try {
                T value {};
                Json::readValue(in, value);
                result.insert(key, std::move(value));
            } catch (const DecodingError &error) {
                throw error.within(key);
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
