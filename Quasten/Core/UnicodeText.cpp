#include "Core/UnicodeText.h"

#include "Core/FoldedTerm.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <unicode/uchar.h>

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
// The scalar at `i` as scalars() has it, moving `i` past it.
char32_t nextScalar(QStringView text, qsizetype &i)
{
    const char16_t unit = text[i++].unicode();
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    return QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : char32_t(unit);
}
} // namespace

bool startsWithScalars(QStringView text, QStringView prefix)
{
    qsizetype t = 0;
    qsizetype p = 0;
    while (p < prefix.size()) {
        if (t >= text.size() || nextScalar(text, t) != nextScalar(prefix, p))
            return false;
    }
    return true;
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

namespace {

// The scalar that starts at `i`; a lone surrogate stands for itself.
char32_t scalarAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    return unit;
}

// The scalar that ends just before `i` (`i` > 0).
char32_t scalarBefore(QStringView text, qsizetype i)
{
    const char16_t unit = text[i - 1].unicode();
    if (QChar::isLowSurrogate(unit) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode()))
        return QChar::surrogateToUcs4(text[i - 2].unicode(), unit);
    return unit;
}

int clusterBreak(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Whether a cluster begins at `i` whatever came before text[i - 1]: segmenting a window that starts
// there gives the clusters of the whole text. Only the plain cases count (a control before, or an
// ordinary character before one that does not extend it); regional-indicator runs, emoji sequences
// and Hangul jamo, which look further back, never do.
bool certainBoundary(QStringView text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return true;
    if (QChar::isLowSurrogate(text[i].unicode()) && QChar::isHighSurrogate(text[i - 1].unicode()))
        return false;
    const int before = clusterBreak(scalarBefore(text, i));
    const int after = clusterBreak(scalarAt(text, i));
    if (before == U_GCB_CR)
        return after != U_GCB_LF;
    if (before == U_GCB_CONTROL || before == U_GCB_LF)
        return true;
    if (after == U_GCB_CONTROL || after == U_GCB_CR || after == U_GCB_LF)
        return true;
    if (before != U_GCB_OTHER)
        return false;
    return after != U_GCB_EXTEND && after != U_GCB_ZWJ && after != U_GCB_SPACING_MARK;
}

// Cluster boundaries of `window`, its start and end included.
QVarLengthArray<qsizetype, 128> boundaries(QStringView window)
{
    QVarLengthArray<qsizetype, 128> result;
    result.append(0);
    if (window.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
        result.append(next);
    return result;
}

// A first window of a few units per cluster, doubled until it holds enough.
constexpr qsizetype windowFor(qsizetype count)
{
    return 4 * (count + 1) + 8;
}

} // namespace

ClusterSpan lastGraphemes(QStringView text, qsizetype end, qsizetype count)
{
    end = qBound<qsizetype>(0, end, text.size());
    if (count <= 0)
        return {end, end > 0};
    for (qsizetype span = windowFor(count);; span *= 2) {
        qsizetype start = qMax<qsizetype>(0, end - span);
        while (start > 0 && !certainBoundary(text, start))
            --start;
        const auto found = boundaries(text.sliced(start, end - start));
        const qsizetype clusters = found.size() - 1;
        if (clusters > count)
            return {start + found[clusters - count], true};
        if (start == 0)
            return {0, false};
    }
}

ClusterSpan firstGraphemes(QStringView text, qsizetype start, qsizetype count)
{
    start = qBound<qsizetype>(0, start, text.size());
    const qsizetype size = text.size();
    if (count <= 0)
        return {start, start < size};
    for (qsizetype span = windowFor(count);; span *= 2) {
        qsizetype end = qMin(size, start + span);
        // Whether a cluster ends before a character depends on that whole character.
        if (end < size && QChar::isHighSurrogate(text[end - 1].unicode()))
            ++end;
        const auto found = boundaries(text.sliced(start, end - start));
        const qsizetype clusters = found.size() - 1;
        if (end == size) {
            if (clusters <= count)
                return {size, false};
            return {start + found[count], true};
        }
        // Inside the window every boundary but its end is the text's own: the rules look only at
        // what precedes a character and at the character itself.
        if (clusters > count)
            return {start + found[count], true};
    }
}

std::optional<Range> findInsensitive(QStringView text, QStringView term)
{
    return FoldedTerm(term).findIn(text);
}

QList<char32_t> scalars(QStringView text)
{
    QList<char32_t> result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();)
        result.append(nextScalar(text, i));
    return result;
}

} // namespace UnicodeText
