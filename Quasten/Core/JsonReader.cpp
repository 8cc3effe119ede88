#include "Core/JsonReader.h"

#include "Core/DecodingError.h"
#include "Core/JsonMemberNames.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {
// Deeper nesting than any record needs; bounds the recursion of skipValue on hostile input.
constexpr int maximumDepth = 512;

[[noreturn]] void notJson()
{
    throw DecodingError(DecodingError::Reason::NotJson, QString());
}

// Texts are scanned eight bytes at a time, in one machine word: most of a document is the plain
// body of texts, and most texts have no escape.
constexpr quint64 everyByte = 0x0101010101010101;
constexpr quint64 highBits = 0x8080808080808080;

// The byte at `p` is the lowest of the word on every machine, so that a borrow between bytes runs
// towards later bytes of the text.
quint64 load8(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// The high bit of each byte below `n` (n <= 128) is set. A borrow may set others, but only above
// the first such byte: the lowest flag is exact, the ones after it are not.
constexpr quint64 bytesBelow(quint64 bytes, unsigned n)
{
    return (bytes - everyByte * n) & ~bytes & highBits;
}

constexpr quint64 bytesEqual(quint64 bytes, unsigned char c)
{
    return bytesBelow(bytes ^ (everyByte * c), 1);
}

// Flags the quotes, backslashes and control characters among the eight bytes.
constexpr quint64 plainRunEnds(quint64 bytes)
{
    return bytesEqual(bytes, '"') | bytesEqual(bytes, '\\') | bytesBelow(bytes, 0x20);
}

// How many bytes of `flags` have their high bit set (and no other).
constexpr unsigned countFlags(quint64 flags)
{
    return unsigned(((flags >> 7) * everyByte) >> 56);
}

// UTF-16 units that well-formed UTF-8 takes: one for each byte that starts a character, and one
// more for each that starts a character outside the basic plane (0xF0 and above). Malformed text
// is refused by decodeText before the count is relied on.
constexpr unsigned utf16Units(quint64 bytes)
{
    const quint64 continuation = bytes & ~(bytes << 1) & highBits;
    const quint64 fourByteLead = bytes & (bytes << 1) & (bytes << 2) & (bytes << 3) & highBits;
    return 8 - countFlags(continuation) + countFlags(fourByteLead);
}

constexpr unsigned utf16Units(unsigned char c)
{
    return unsigned((c & 0xC0) != 0x80) + unsigned(c >= 0xF0);
}

// Spreads texts of up to a few dozen bytes over the recently read ones.
size_t shortTextHash(const char *p, qsizetype size)
{
    quint64 hash = quint64(size);
    if (size >= 8) {
        hash ^= load8(p) * 0x9E3779B97F4A7C15 ^ load8(p + size - 8) * 0xC2B2AE3D27D4EB4F;
    } else {
        for (qsizetype i = 0; i < size; ++i)
            hash = (hash << 8 | static_cast<unsigned char>(p[i])) * 0x9E3779B97F4A7C15;
    }
    return size_t(hash >> 40);
}

char16_t hex4(const char *p)
{
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char h = p[i];
        unit <<= 4;
        if (h >= '0' && h <= '9')
            unit |= char16_t(h - '0');
        else if (h >= 'a' && h <= 'f')
            unit |= char16_t(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F')
            unit |= char16_t(h - 'A' + 10);
        else
            notJson();
    }
    return unit;
}

// Decodes the body of a text, [p, stop), that scanText has delimited, into `out` (nothing is
// written when `keep` is false), checking all of it on the way: UTF-8 as RFC 3629 has it (no
// overlong forms, no surrogates, nothing above U+10FFFF), escapes as RFC 8259 has them. U+FEFF is
// an ordinary character wherever it stands. Answers the end of what was written.
template<bool keep>
char16_t *decodeText(const char *p, const char *const stop, char16_t *out)
{
    const auto put = [&out](char16_t unit) {
        if constexpr (keep)
            *out++ = unit;
    };
    while (p < stop) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c != '\\') {
                if (stop - p >= 8) {
                    const quint64 bytes = load8(p);
                    if ((bytes & highBits) == 0 && !bytesEqual(bytes, '\\')) {
                        if constexpr (keep) {
                            for (int i = 0; i < 8; ++i)
                                out[i] = char16_t(p[i]);
                            out += 8;
                        }
                        p += 8;
                        continue;
                    }
                }
                put(c);
                ++p;
                continue;
            }
            if (stop - p < 2)
                notJson();
            const char kind = p[1];
            p += 2;
            switch (kind) {
            case '"':
                put(u'"');
                break;
            case '\\':
                put(u'\\');
                break;
            case '/':
                put(u'/');
                break;
            case 'b':
                put(u'\b');
                break;
            case 'f':
                put(u'\f');
                break;
            case 'n':
                put(u'\n');
                break;
            case 'r':
                put(u'\r');
                break;
            case 't':
                put(u'\t');
                break;
            case 'u': {
                // A character outside the basic plane arrives as two escapes, a surrogate pair,
                // that join up again in UTF-16. Half a pair names no character: kept, it would be
                // written back as U+FFFD, and two different texts would become one.
                if (stop - p < 4)
                    notJson();
                const char16_t unit = hex4(p);
                p += 4;
                if (QChar::isLowSurrogate(unit))
                    notJson();
                put(unit);
                if (QChar::isHighSurrogate(unit)) {
                    if (stop - p < 6 || p[0] != '\\' || p[1] != 'u')
                        notJson();
                    const char16_t low = hex4(p + 2);
                    p += 6;
                    if (!QChar::isLowSurrogate(low))
                        notJson();
                    put(low);
                }
                break;
            }
            default:
                notJson();
            }
            continue;
        }
        // Chinese text is mostly characters of three bytes in a row: they go in a loop of their
        // own. Each value is checked after assembly, which rules out overlong forms, surrogates
        // and values above U+10FFFF as RFC 3629 requires.
        if ((c & 0xF0) == 0xE0) {
            do {
                if (stop - p < 3)
                    notJson();
                const auto c1 = static_cast<unsigned char>(p[1]);
                const auto c2 = static_cast<unsigned char>(p[2]);
                if ((((c1 & 0xC0) ^ 0x80) | ((c2 & 0xC0) ^ 0x80)) != 0)
                    notJson();
                const char16_t unit = char16_t(((*p & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
                if (unit < 0x800 || QChar::isSurrogate(unit))
                    notJson();
                put(unit);
                p += 3;
            } while (p < stop && (static_cast<unsigned char>(*p) & 0xF0) == 0xE0);
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            if (stop - p < 2)
                notJson();
            const auto c1 = static_cast<unsigned char>(p[1]);
            const char16_t unit = char16_t(((c & 0x1F) << 6) | (c1 & 0x3F));
            if ((c1 & 0xC0) != 0x80 || unit < 0x80)
                notJson();
            put(unit);
            p += 2;
            continue;
        }
        if ((c & 0xF8) != 0xF0 || stop - p < 4)
            notJson();
        const auto c1 = static_cast<unsigned char>(p[1]);
        const auto c2 = static_cast<unsigned char>(p[2]);
        const auto c3 = static_cast<unsigned char>(p[3]);
        if ((((c1 & 0xC0) ^ 0x80) | ((c2 & 0xC0) ^ 0x80) | ((c3 & 0xC0) ^ 0x80)) != 0)
            notJson();
        const char32_t scalar = char32_t(((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F));
        if (scalar < 0x10000 || scalar > 0x10FFFF)
            notJson();
        put(QChar::highSurrogate(scalar));
        put(QChar::lowSurrogate(scalar));
        p += 4;
    }
    return out;
}
} // namespace

JsonReader::JsonReader(QByteArrayView document)
    : m_p(document.data())
    , m_end(document.data() + document.size())
{
}

JsonReader::JsonReader(QByteArrayView value, int depth)
    : JsonReader(value)
{
    m_depth = depth;
}

void JsonReader::syntaxError() const
{
    notJson();
}

void JsonReader::wrongType(const QString &expected) const
{
    throw DecodingError(DecodingError::Reason::WrongType, QString(), expected);
}

void JsonReader::skipSpace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

char JsonReader::peek()
{
    skipSpace();
    if (m_p == m_end)
        syntaxError();
    return *m_p;
}

void JsonReader::enter()
{
    if (++m_depth > maximumDepth)
        syntaxError();
}

bool JsonReader::tryNull()
{
    if (peek() != 'n')
        return false;
    if (m_end - m_p < 4 || memcmp(m_p, "null", 4) != 0)
        syntaxError();
    m_p += 4;
    return true;
}

bool JsonReader::readBool()
{
    const char c = peek();
    if (c == 't' && m_end - m_p >= 4 && memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        return true;
    }
    if (c == 'f' && m_end - m_p >= 5 && memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        return false;
    }
    if (c == 't' || c == 'f')
        syntaxError();
    wrongType(QStringLiteral("布尔值"));
}

QByteArrayView JsonReader::scanNumber(bool &integral)
{
    const char *start = m_p;
    auto digits = [this] {
        const char *from = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p - from;
    };
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (m_p < m_end && *m_p == '0')
        ++m_p; // no leading zeros
    else if (digits() == 0)
        syntaxError();
    integral = true;
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        integral = false;
        if (digits() == 0)
            syntaxError();
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        integral = false;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (digits() == 0)
            syntaxError();
    }
    return QByteArrayView(start, m_p - start);
}

qint64 JsonReader::readInteger()
{
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9'))
        wrongType(QStringLiteral("整数"));
    bool integral = false;
    const QByteArrayView text = scanNumber(integral);
    if (integral) {
        qint64 value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc())
            wrongType(QStringLiteral("整数")); // beyond 64 bits
        return value;
    }
    // A whole number written with a fraction or exponent still names an integer. It is worked out
    // from its decimal digits: through a double, "9007199254740993.0" would come out one less.
    const std::optional<qint64> value = exactInteger(text);
    if (!value)
        wrongType(QStringLiteral("整数"));
    return *value;
}

std::optional<qint64> JsonReader::exactInteger(QByteArrayView number)
{
    // `number` has passed scanNumber: an optional minus, digits, an optional fraction, an
    // optional exponent.
    const char *p = number.data();
    const char *const end = p + number.size();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *const whole = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    const char *const wholeEnd = p;
    const char *fraction = p;
    const char *fractionEnd = p;
    if (p < end && *p == '.') {
        fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        fractionEnd = p;
    }
    qint64 exponent = 0;
    if (p < end) {
        ++p; // 'e' or 'E'
        const bool down = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        // No document has as many digits as this, so a larger exponent cannot be cancelled out.
        constexpr qint64 saturated = qint64(1) << 50;
        for (; p < end; ++p)
            exponent = std::min(saturated, exponent * 10 + (*p - '0'));
        if (down)
            exponent = -exponent;
    }

    // The significant digits run over the whole part and the fraction; the value is those digits
    // times ten to `scale`.
    const qsizetype wholeCount = wholeEnd - whole;
    const qsizetype count = wholeCount + (fractionEnd - fraction);
    auto digit = [&](qsizetype i) { return i < wholeCount ? whole[i] : fraction[i - wholeCount]; };
    qsizetype first = 0;
    while (first < count && digit(first) == '0')
        ++first;
    qsizetype last = count;
    qint64 scale = exponent - (fractionEnd - fraction);
    while (last > first && digit(last - 1) == '0') {
        --last;
        ++scale;
    }
    if (first == last)
        return 0;
    if (scale < 0)
        return std::nullopt; // a non-zero digit after the point
    if (qint64(last - first) + scale > 19)
        return std::nullopt;

    quint64 magnitude = 0;
    for (qsizetype i = first; i < last; ++i) {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude)
            || __builtin_add_overflow(magnitude, quint64(digit(i) - '0'), &magnitude))
            return std::nullopt;
    }
    for (qint64 i = 0; i < scale; ++i) {
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude))
            return std::nullopt;
    }
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    if (magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

QString JsonReader::readString()
{
    if (peek() != '"')
        wrongType(QStringLiteral("文本"));
    return readStringBody();
}

const char *JsonReader::scanText(qsizetype &units, bool &escaped) const
{
    const char *p = m_p;
    qsizetype count = 0;
    for (;;) {
        if (m_end - p >= 8) {
            const quint64 bytes = load8(p);
            const quint64 ends = plainRunEnds(bytes);
            if (ends == 0) {
                count += utf16Units(bytes);
                p += 8;
                continue;
            }
            // The lowest flag is exact: the bytes before it are plain text.
            const int plain = int(qCountTrailingZeroBits(ends) / 8);
            if (plain > 0) {
                // Only those bytes are counted; the zeros shifted in each count as one unit.
                count += qsizetype(utf16Units(bytes << (8 * (8 - plain)))) - (8 - plain);
                p += plain;
            }
        } else if (p == m_end) {
            notJson();
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            units = count;
            return p;
        }
        if (c == '\\') {
            // Only stepped over here; decodeText checks what the escape says.
            escaped = true;
            const qsizetype length = m_end - p >= 2 && p[1] == 'u' ? 6 : 2;
            if (m_end - p < length)
                notJson();
            p += length;
            ++count;
            continue;
        }
        if (c < 0x20)
            notJson();
        count += utf16Units(c);
        ++p;
    }
}

QString JsonReader::readStringBody()
{
    ++m_p;
    qsizetype units = 0;
    bool escaped = false;
    const char *const stop = scanText(units, escaped);
    const qsizetype size = stop - m_p;
    if (escaped || size == 0 || size > shortText) {
        QString text = decodedText(stop, units);
        m_p = stop + 1;
        return text;
    }
    // The same bytes without escapes are the same text, and were checked when first read.
    if (!m_recent)
        m_recent.reset(new RecentText[recentTexts]);
    RecentText &recent = m_recent[shortTextHash(m_p, size) % recentTexts];
    if (recent.size != size || std::memcmp(recent.bytes, m_p, size_t(size)) != 0)
        recent = {m_p, size, decodedText(stop, units)};
    m_p = stop + 1;
    return recent.text;
}

QString JsonReader::decodedText(const char *stop, qsizetype units)
{
    // Sized exactly: decoding into room for as many units as there are bytes would leave most
    // texts of Chinese with three times the memory they need.
    QString text(units, Qt::Uninitialized);
    [[maybe_unused]] const char16_t *const end
        = decodeText<true>(m_p, stop, reinterpret_cast<char16_t *>(text.data()));
    Q_ASSERT(end == reinterpret_cast<const char16_t *>(text.constData()) + units);
    return text;
}

void JsonReader::skipStringBody()
{
    ++m_p;
    qsizetype units = 0;
    bool escaped = false;
    const char *const stop = scanText(units, escaped);
    decodeText<false>(m_p, stop, nullptr);
    m_p = stop + 1;
}

void JsonReader::beginObject()
{
    if (peek() != '{')
        wrongType(QStringLiteral("对象"));
    ++m_p;
    enter();
    m_first = true;
}

void JsonReader::readName()
{
    if (peek() != '"')
        syntaxError();
    const char *const start = ++m_p;
    qsizetype units = 0;
    bool escaped = false;
    const char *const stop = scanText(units, escaped);
    m_nameWritten = QByteArrayView(start, stop - start);
    m_nameEscaped = escaped;
    if (!escaped) {
        decodeText<false>(start, stop, nullptr);
        m_name = m_nameWritten;
    } else {
        // Names are compared as the text they spell, so an escaped one is decoded and kept as UTF-8.
        QString text(units, Qt::Uninitialized);
        decodeText<true>(start, stop, reinterpret_cast<char16_t *>(text.data()));
        m_nameBuffer = text.toUtf8();
        m_name = m_nameBuffer;
    }
    m_p = stop + 1;
    if (peek() != ':')
        syntaxError();
    ++m_p;
}

bool JsonReader::nextItem(char close)
{
    const char c = peek();
    if (c == close) {
        ++m_p;
        --m_depth;
        m_first = false;
        return false;
    }
    if (!m_first) {
        if (c != ',')
            syntaxError();
        ++m_p;
    }
    m_first = false;
    return true;
}

bool JsonReader::nextMember()
{
    if (!nextItem('}'))
        return false;
    readName();
    return true;
}

void JsonReader::beginArray()
{
    if (peek() != '[')
        wrongType(QStringLiteral("列表"));
    ++m_p;
    enter();
    m_first = true;
}

bool JsonReader::nextElement()
{
    return nextItem(']');
}

void JsonReader::skipValue()
{
    switch (peek()) {
    case '{': {
        JsonMemberNames names;
        beginObject();
        while (nextMember()) {
            names.add(*this);
            skipValue();
        }
        return;
    }
    case '[':
        beginArray();
        while (nextElement())
            skipValue();
        return;
    case '"':
        skipStringBody();
        return;
    case 't':
    case 'f':
        readBool();
        return;
    case 'n':
        tryNull();
        return;
    default: {
        bool integral = false;
        scanNumber(integral);
    }
    }
}

QByteArrayView JsonReader::rawValue()
{
    peek(); // past the white space before it
    const char *const start = m_p;
    skipValue();
    return QByteArrayView(start, m_p - start);
}

void JsonReader::finish()
{
    skipSpace();
    if (m_p != m_end)
        syntaxError();
}

void JsonReader::duplicateMember(QByteArrayView name)
{
    throw DecodingError(DecodingError::Reason::Invalid, QString::fromUtf8(name), QStringLiteral("出现了不止一次"));
}

QByteArray JsonReader::decodedName(QByteArrayView written)
{
    // A text never takes more UTF-16 units than it has bytes; `written` was checked when first read.
    QString text(written.size(), Qt::Uninitialized);
    const char16_t *const end = decodeText<true>(
        written.data(), written.data() + written.size(), reinterpret_cast<char16_t *>(text.data()));
    text.truncate(end - reinterpret_cast<const char16_t *>(text.constData()));
    return text.toUtf8();
}
