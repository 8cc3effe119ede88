#include "Core/JsonReader.h"

#include "Core/DecodingError.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {
// Deeper nesting than any record needs; bounds the recursion of skipValue on hostile input.
constexpr int maximumDepth = 512;
} // namespace

JsonReader::JsonReader(QByteArrayView document)
    : m_p(document.data())
    , m_end(document.data() + document.size())
    // Each string is decoded in runs between escapes, and a decoder drops a U+FEFF at the start of
    // every run unless told otherwise: the text would lose a character and every offset after it.
    , m_utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
{
}

JsonReader::JsonReader(QByteArrayView value, int depth)
    : JsonReader(value)
{
    m_depth = depth;
}

void JsonReader::syntaxError() const
{
    throw DecodingError(DecodingError::Reason::NotJson, QString());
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

QString JsonReader::readStringBody()
{
    const char *start = ++m_p;
    while (m_p < m_end) {
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            QString text = m_utf8.decode(QByteArrayView(start, m_p - start));
            if (m_utf8.hasError())
                syntaxError();
            ++m_p;
            return text;
        }
        if (c == '\\')
            return decodeEscaped(start);
        if (c < 0x20)
            syntaxError();
        ++m_p;
    }
    syntaxError();
}

QString JsonReader::decodeEscaped(const char *start)
{
    QString text = m_utf8.decode(QByteArrayView(start, m_p - start));
    auto hex4 = [this]() -> char16_t {
        if (m_end - m_p < 4)
            syntaxError();
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_p++;
            unit <<= 4;
            if (h >= '0' && h <= '9')
                unit |= char16_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                unit |= char16_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                unit |= char16_t(h - 'A' + 10);
            else
                syntaxError();
        }
        return unit;
    };
    while (m_p < m_end) {
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            if (m_utf8.hasError())
                syntaxError();
            return text;
        }
        if (c < 0x20)
            syntaxError();
        if (c != '\\') {
            const char *run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                ++m_p;
            text += m_utf8.decode(QByteArrayView(run, m_p - run));
            continue;
        }
        if (++m_p == m_end)
            syntaxError();
        switch (*m_p++) {
        case '"':
            text += u'"';
            break;
        case '\\':
            text += u'\\';
            break;
        case '/':
            text += u'/';
            break;
        case 'b':
            text += u'\b';
            break;
        case 'f':
            text += u'\f';
            break;
        case 'n':
            text += u'\n';
            break;
        case 'r':
            text += u'\r';
            break;
        case 't':
            text += u'\t';
            break;
        case 'u': {
            // A character outside the basic plane arrives as two escapes, a surrogate pair, that
            // join up again in UTF-16. Half a pair names no character: kept, it would be written
            // back as U+FFFD, and two different texts would become one.
            const char16_t unit = hex4();
            if (QChar::isLowSurrogate(unit))
                syntaxError();
            text += QChar(unit);
            if (QChar::isHighSurrogate(unit)) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    syntaxError();
                m_p += 2;
                const char16_t low = hex4();
                if (!QChar::isLowSurrogate(low))
                    syntaxError();
                text += QChar(low);
            }
            break;
        }
        default:
            syntaxError();
        }
    }
    syntaxError();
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
    const char *start = ++m_p;
    bool ascii = true;
    while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20) {
        ascii = ascii && static_cast<unsigned char>(*m_p) < 0x80;
        ++m_p;
    }
    if (m_p < m_end && *m_p == '"') {
        m_name = QByteArrayView(start, m_p - start);
        ++m_p;
        if (!ascii) {
            // decode() is lazy: only the conversion to QString runs the check.
            const QString checked = m_utf8.decode(m_name);
            if (m_utf8.hasError())
                syntaxError();
        }
    } else {
        m_p = start - 1;
        m_nameBuffer = readStringBody().toUtf8();
        m_name = m_nameBuffer;
    }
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
            names.add(memberName());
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
        readStringBody();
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
    if (m_p != m_end || m_utf8.hasError())
        syntaxError();
}

void JsonReader::duplicateMember(QByteArrayView name)
{
    throw DecodingError(DecodingError::Reason::Invalid, QString::fromUtf8(name), QStringLiteral("出现了不止一次"));
}

void JsonMemberNames::add(QByteArrayView name)
{
    const QByteArray key = name.toByteArray();
    if (m_names.contains(key))
        JsonReader::duplicateMember(name);
    m_names.insert(key);
}
