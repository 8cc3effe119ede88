#include "Core/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace UnicodeText {

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equivalent(const QString &a, const QString &b)
{
    return a == b || nfc(a) == nfc(b);
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i, ++count) {
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
    }
    return count;
}

qsizetype utf16Index(QStringView text, qint64 scalarOffset)
{
    if (scalarOffset <= 0)
        return 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (qint64 seen = 0; i < n && seen < scalarOffset; ++seen) {
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            i += 2;
        else
            i += 1;
    }
    return i;
}

qint64 scalarOffset(QStringView text, qsizetype index)
{
    const qsizetype end = qBound<qsizetype>(0, index, text.size());
    qint64 count = 0;
    for (qsizetype i = 0; i < end; ++count) {
        if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            if (i + 1 >= end)
                break; // `index` points between the halves of a pair
            i += 2;
        } else {
            i += 1;
        }
    }
    return count;
}

QString scalarSlice(QStringView text, qint64 start, qint64 count)
{
    const qsizetype from = utf16Index(text, start);
    const QStringView rest = text.mid(from);
    return rest.first(utf16Index(rest, count)).toString();
}

namespace {
// Maps a UTF-16 unit to a key whose order equals code-point order of the scalars it starts:
// surrogates (U+10000 and above) move above U+E000..U+FFFF.
inline char16_t codePointOrderKey(char16_t unit)
{
    if (unit >= 0xD800) {
        if (unit >= 0xE000)
            return char16_t(unit - 0x800);
        return char16_t(unit + 0x2000);
    }
    return unit;
}
} // namespace

int compare(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointOrderKey(x) < codePointOrderKey(y) ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            return text;
        position = previous;
    }
    return text.mid(position);
}

bool hasMoreGraphemesThan(const QString &text, qsizetype count)
{
    if (count < 0)
        return true;
    // A cluster holds at least one UTF-16 unit.
    if (text.size() <= count)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype seen = 0; seen <= count; ++seen) {
        if (finder.toNextBoundary() == -1)
            return false;
    }
    return true;
}

QList<char32_t> scalars(QStringView text)
{
    QList<char32_t> result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            result.append(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            result.append(QChar::ReplacementCharacter);
        } else {
            result.append(unit);
        }
    }
    return result;
}

} // namespace UnicodeText
