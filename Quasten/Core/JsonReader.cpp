#include "Core/JsonReader.h"

#include "Core/DecodingError.h"

#include <charconv>
#include <cmath>

namespace {
// Deeper nesting than any record needs; bounds the recursion of skipValue on hostile input.
constexpr int maximumDepth = 512;
} // namespace

JsonReader::JsonReader(QByteArrayView document)
    : m_p(document.data())
    , m_end(document.data() + document.size())
    , m_utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
{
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
    // A whole number written with a fraction or exponent still names an integer.
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value) || std::trunc(value) != value
        || value < -9.2233720368547758e18 || value >= 9.2233720368547758e18)
        wrongType(QStringLiteral("整数"));
    return qint64(value);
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
        case 'u':
            // Surrogate pairs arrive as two escapes and join up again in UTF-16.
            text += QChar(hex4());
            break;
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
    case '{':
        beginObject();
        while (nextMember())
            skipValue();
        return;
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

void JsonReader::finish()
{
    skipSpace();
    if (m_p != m_end || m_utf8.hasError())
        syntaxError();
}
