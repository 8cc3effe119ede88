/*
 * Builds JSON text by appending bytes to one growing buffer, with no tree in between. Each value,
 * key or opening bracket first passes through separate(), which decides on a comma from two flags,
 * then makes room with reserve() and writes with put(). Nesting is not tracked, so the caller must
 * pair begin and end calls and give each object member a key before its value. take() hands the
 * text over and resets the state.
 */
#include "Core/JsonWriter.h"

#include <charconv>

JsonWriter::JsonWriter() = default;

// The buffer's size is the room and m_size the bytes used. put() does not check bounds, so room
// must be reserved before it. With 4096 bytes of room, 4090 used and 10 more wanted, the room
// doubles to 8192.
void JsonWriter::reserve(qsizetype extra)
{
    if (m_size + extra > m_buffer.size())
        m_buffer.resize(qMax(qMax<qsizetype>(m_buffer.size() * 2, 4096), m_size + extra));
}

void JsonWriter::separate()
{
    // The key has already placed any comma, so its value must not add another.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first) {
        reserve(1);
        put(',');
    }
    m_first = false;
}

void JsonWriter::beginObject()
{
    separate();
    reserve(1);
    put('{');
    m_first = true;
}

void JsonWriter::endObject()
{
    reserve(1);
    put('}');
    // The closed object is itself an item of whatever encloses it, so the next sibling needs a
    // comma. This holds for an empty object too, and is why one flag serves every depth.
    m_first = false;
}

void JsonWriter::beginArray()
{
    separate();
    reserve(1);
    put('[');
    m_first = true;
}

void JsonWriter::endArray()
{
    reserve(1);
    put(']');
    m_first = false;
}

void JsonWriter::key(QLatin1StringView name)
{
    separate();
    // Member names of the records are plain ASCII identifiers: nothing to escape.
    reserve(name.size() + 3);
    put('"');
    memcpy(m_buffer.data() + m_size, name.data(), size_t(name.size()));
    m_size += name.size();
    put('"');
    put(':');
    m_afterKey = true;
}

void JsonWriter::key(const QString &name)
{
    separate();
    writeString(name);
    reserve(1);
    put(':');
    m_afterKey = true;
}

void JsonWriter::value(const QString &text)
{
    separate();
    writeString(text);
}

void JsonWriter::value(qint64 number)
{
    separate();
    reserve(21);
    // The longest qint64, the minimum, takes 20 characters with its sign, so the conversion cannot
    // run out of room.
    const auto result = std::to_chars(m_buffer.data() + m_size, m_buffer.data() + m_size + 21, number);
    m_size = result.ptr - m_buffer.data();
}

void JsonWriter::value(bool flag)
{
    separate();
    reserve(5);
    for (const char c : flag ? std::string_view("true") : std::string_view("false"))
        put(c);
}

void JsonWriter::writeString(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    // At most six bytes per UTF-16 unit (a \u escape), plus the quotes.
    reserve(text.size() * 6 + 2);
    put('"');
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                put(char(c));
                continue;
            }
            put('\\');
            switch (c) {
            case u'"':
                put('"');
                break;
            case u'\\':
                put('\\');
                break;
            case u'\n':
                put('n');
                break;
            case u'\r':
                put('r');
                break;
            case u'\t':
                put('t');
                break;
            case u'\b':
                put('b');
                break;
            case u'\f':
                put('f');
                break;
            default:
                put('u');
                put('0');
                put('0');
                put(hex[c >> 4]);
                put(hex[c & 0xF]);
            }
        } else if (c < 0x800) {
            put(char(0xC0 | (c >> 6)));
            put(char(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // Consumes the second unit as well: D83D DE00 joins to U+1F600, written as F0 9F 98
            // 80.
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            put(char(0xF0 | (u >> 18)));
            put(char(0x80 | ((u >> 12) & 0x3F)));
            put(char(0x80 | ((u >> 6) & 0x3F)));
            put(char(0x80 | (u & 0x3F)));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; write U+FFFD as Qt's own conversions do.
            put(char(0xEF));
            put(char(0xBF));
            put(char(0xBD));
        } else {
            put(char(0xE0 | (c >> 12)));
            put(char(0x80 | ((c >> 6) & 0x3F)));
            put(char(0x80 | (c & 0x3F)));
        }
    }
    put('"');
}

QByteArray JsonWriter::take()
{
    // Drops the unused room past m_size, which would otherwise count as text.
    m_buffer.truncate(m_size);
    // The room grown by doubling would stay with the text, up to as much again: texts are kept,
    // each article's beside it, for as long as the library is open. Shrinking gives it back in place.
    m_buffer.squeeze();
    QByteArray result = std::move(m_buffer);
    m_buffer = QByteArray();
    m_size = 0;
    m_first = true;
    m_afterKey = false;
    return result;
}
