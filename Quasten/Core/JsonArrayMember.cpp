#include "Core/JsonArrayMember.h"

#include <cstring>

namespace {
const char *skipSpace(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

// Past the closing quote of the text that starts at `p` (on its opening quote); null when the
// document ends first.
const char *skipString(const char *p, const char *end)
{
    ++p;
    while (p < end) {
        const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!quote)
            return nullptr;
        // A quote preceded by an odd number of backslashes is escaped.
        const char *q = quote;
        while (q > p && q[-1] == '\\')
            --q;
        if ((quote - q) % 2 == 0)
            return quote + 1;
        p = quote + 1;
    }
    return nullptr;
}

// Past the one value that starts at `p`; null when its structure breaks off. A scalar ends at the
// first character that cannot continue it.
const char *skipValue(const char *p, const char *end)
{
    int depth = 0;
    while (p < end) {
        switch (*p) {
        case '"':
            p = skipString(p, end);
            if (!p)
                return nullptr;
            if (depth == 0)
                return p;
            continue;
        case '{':
        case '[':
            ++depth;
            ++p;
            continue;
        case '}':
        case ']':
            if (depth == 0)
                return p;
            ++p;
            if (--depth == 0)
                return p;
            continue;
        case ',':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':':
            if (depth == 0)
                return p;
            ++p;
            continue;
        default:
            ++p;
        }
    }
    return depth == 0 ? p : nullptr;
}

// Walks the elements of the array whose '[' is at `p`, handing each to `take` (which may be empty);
// past its ']', or null when its structure breaks off or `take` stopped early.
const char *walkElements(
    const char *start, const char *p, const char *end, const std::function<bool(qsizetype, qsizetype)> &take)
{
    p = skipSpace(p + 1, end);
    if (p < end && *p == ']')
        return p + 1;
    while (p < end) {
        const char *const valueEnd = skipValue(p, end);
        if (!valueEnd || valueEnd == p)
            return nullptr;
        if (take && !take(p - start, valueEnd - p))
            return nullptr;
        p = skipSpace(valueEnd, end);
        if (p < end && *p == ']')
            return p + 1;
        if (p == end || *p != ',')
            return nullptr;
        p = skipSpace(p + 1, end);
    }
    return nullptr;
}
} // namespace

std::optional<JsonArrayMember> JsonArrayMember::find(QByteArrayView document, QByteArrayView name)
{
    const char *const start = document.data();
    const char *const end = start + document.size();
    const char *p = skipSpace(start, end);
    if (p == end || *p != '{')
        return std::nullopt;
    p = skipSpace(p + 1, end);
    while (p < end && *p == '"') {
        const char *const nameEnd = skipString(p, end);
        if (!nameEnd)
            return std::nullopt;
        const bool wanted = QByteArrayView(p + 1, nameEnd - 1 - (p + 1)) == name;
        p = skipSpace(nameEnd, end);
        if (p == end || *p != ':')
            return std::nullopt;
        p = skipSpace(p + 1, end);
        if (wanted) {
            if (p == end || *p != '[')
                return std::nullopt;
            const char *const arrayEnd = walkElements(start, p, end, {});
            if (!arrayEnd)
                return std::nullopt;
            return JsonArrayMember {p - start, arrayEnd - start};
        }
        p = skipValue(p, end);
        if (!p)
            return std::nullopt;
        p = skipSpace(p, end);
        if (p == end || *p != ',')
            return std::nullopt;
        p = skipSpace(p + 1, end);
    }
    return std::nullopt;
}

void JsonArrayMember::forEachElement(
    QByteArrayView document, const std::function<bool(qsizetype, qsizetype)> &take) const
{
    const char *const start = document.data();
    walkElements(start, start + begin, start + end, take);
}
