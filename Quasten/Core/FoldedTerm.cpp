#include "Core/FoldedTerm.h"

#include <QChar>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <array>
#include <memory>

namespace {

// What the table holds besides folded units. Both are surrogate values, which no fold ever yields:
// the scan asks the table only for units it read as whole scalars of the basic plane.
constexpr char16_t skipped = 0xDFFF; // a nonspacing mark: counts as nothing
constexpr char16_t slow = 0xD800; // a surrogate, or a fold outside the basic plane: ask ICU
constexpr char32_t none = 0xFFFFFFFF;

// Hangul in the arithmetic of Unicode's conjoining jamo: a leading consonant and a vowel compose
// into an LV syllable, which a trailing consonant turns into an LVT syllable.
constexpr char32_t syllableBase = 0xAC00;
constexpr char32_t leadingBase = 0x1100;
constexpr char32_t vowelBase = 0x1161;
constexpr char32_t trailingBase = 0x11A7;
constexpr char32_t leadingCount = 19;
constexpr char32_t vowelCount = 21;
constexpr char32_t trailingCount = 28;
constexpr char32_t syllableCount = leadingCount * vowelCount * trailingCount;

bool isHangulSyllable(char32_t c)
{
    return c >= syllableBase && c < syllableBase + syllableCount;
}

bool isLeadingJamo(char32_t c)
{
    return c >= leadingBase && c < leadingBase + leadingCount;
}

bool isVowelJamo(char32_t c)
{
    return c >= vowelBase && c < vowelBase + vowelCount;
}

bool isTrailingJamo(char32_t c)
{
    return c > trailingBase && c < trailingBase + trailingCount;
}

// Where a jamo may compose with what follows it: a leading consonant, or a syllable without a
// trailing consonant.
bool startsHangulComposition(char32_t c)
{
    return isLeadingJamo(c) || (isHangulSyllable(c) && (c - syllableBase) % trailingCount == 0);
}

// The syllable that `first` and the jamo after it at `i` compose into, moving `i` past them; `first`
// itself when nothing follows that composes with it.
char32_t composeHangul(char32_t first, const char16_t *text, qsizetype size, qsizetype &i)
{
    char32_t syllable = first;
    if (isLeadingJamo(first)) {
        if (i >= size || !isVowelJamo(text[i]))
            return first;
        syllable = syllableBase + ((first - leadingBase) * vowelCount + (text[i] - vowelBase)) * trailingCount;
        ++i;
    }
    if (i < size && isTrailingJamo(text[i]))
        syllable += text[i++] - trailingBase;
    return syllable;
}

bool isNonspacingMark(char32_t c)
{
    return u_charType(UChar32(c)) == U_NON_SPACING_MARK;
}

// Decodes the UTF-16 of one decomposition into scalars.
std::u32string scalarsOf(const UChar *units, int32_t length)
{
    std::u32string result;
    for (int32_t i = 0; i < length; ++i) {
        char32_t c = units[i];
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), units[++i]);
        result.push_back(c);
    }
    return result;
}

// One step of the fold: width, then base letter, then simple case folding.
char32_t foldStep(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[32];
    const int type = u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE);
    if (type == U_DT_WIDE || type == U_DT_NARROW) {
        const UNormalizer2 *nfkd = unorm2_getNFKDInstance(&status);
        const int32_t length = U_SUCCESS(status) ? unorm2_getRawDecomposition(nfkd, UChar32(c), buffer, 32, &status) : 0;
        if (U_SUCCESS(status) && length > 0) {
            const std::u32string mapped = scalarsOf(buffer, length);
            if (mapped.size() == 1)
                return mapped.front();
        }
        return c;
    }
    char32_t base = c;
    if (!isHangulSyllable(c)) {
        status = U_ZERO_ERROR;
        const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
        const int32_t length = U_SUCCESS(status) ? unorm2_getDecomposition(nfd, UChar32(c), buffer, 32, &status) : 0;
        if (U_SUCCESS(status) && length > 0) {
            const std::u32string parts = scalarsOf(buffer, length);
            bool marksOnly = !isNonspacingMark(parts.front());
            for (size_t i = 1; marksOnly && i < parts.size(); ++i)
                marksOnly = isNonspacingMark(parts[i]);
            if (marksOnly)
                base = parts.front();
        }
    }
    return char32_t(u_foldCase(UChar32(base), U_FOLD_CASE_DEFAULT));
}

char32_t foldScalar(char32_t c)
{
    // A fold may land on a character that folds further (a full-width capital letter becomes a
    // capital letter, then a small one); a handful of steps reaches the end for every character.
    for (int step = 0; step < 4; ++step) {
        if (isNonspacingMark(c))
            return none;
        const char32_t next = foldStep(c);
        if (next == c)
            return c;
        c = next;
    }
    return isNonspacingMark(c) ? none : c;
}

using Table = std::array<char16_t, 0x10000>;

std::unique_ptr<Table> buildTable()
{
    auto table = std::make_unique<Table>();
    for (char32_t unit = 0; unit < 0x10000; ++unit) {
        // Hangul that may compose with the jamo after it is read with what follows it.
        if (QChar::isSurrogate(unit) || startsHangulComposition(unit)) {
            (*table)[unit] = slow;
            continue;
        }
        const char32_t folded = foldScalar(unit);
        (*table)[unit] = folded == none ? skipped : folded > 0xFFFF ? slow : char16_t(folded);
    }
    return table;
}

const char16_t *foldTable()
{
    // Built once, on the first search (a few milliseconds); C++ makes the first use thread-safe.
    static const std::unique_ptr<Table> table = buildTable();
    return table->data();
}

// The fold of the scalar at `i`, moving `i` past it; `none` for a skipped mark. A lone surrogate
// stands for itself. Conjoining jamo are read as the syllable they compose into, as canonical
// composition would: "가" and U+1100 U+1161 are one text to the user.
inline char32_t foldAt(const char16_t *table, const char16_t *text, qsizetype size, qsizetype &i)
{
    const char16_t unit = text[i++];
    const char16_t folded = table[unit];
    if (folded == skipped)
        return none;
    if (folded != slow)
        return folded;
    if (startsHangulComposition(unit))
        return composeHangul(unit, text, size, i);
    if (QChar::isHighSurrogate(unit) && i < size && QChar::isLowSurrogate(text[i]))
        return foldScalar(QChar::surrogateToUcs4(unit, text[i++]));
    if (QChar::isSurrogate(unit))
        return unit;
    return foldScalar(unit);
}

} // namespace

FoldedTerm::FoldedTerm(QStringView term)
{
    const char16_t *table = foldTable();
    const char16_t *units = term.utf16();
    const qsizetype size = term.size();
    for (qsizetype i = 0; i < size;) {
        const char32_t folded = foldAt(table, units, size, i);
        if (folded != none)
            m_folded.push_back(folded);
    }
}

std::optional<char32_t> FoldedTerm::fold(char32_t scalar)
{
    const char32_t folded = foldScalar(scalar);
    if (folded == none)
        return std::nullopt;
    return folded;
}

std::optional<UnicodeText::Range> FoldedTerm::findIn(QStringView text) const
{
    if (m_folded.empty())
        return std::nullopt;
    const char16_t *table = foldTable();
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const char32_t first = m_folded.front();
    const size_t length = m_folded.size();

    // The rest of the term from `from` on; the end of the match with its trailing marks, or -1.
    auto matchRest = [&](qsizetype from) -> qsizetype {
        qsizetype i = from;
        for (size_t k = 1; k < length;) {
            if (i >= size)
                return -1;
            const char32_t folded = foldAt(table, units, size, i);
            if (folded == none)
                continue;
            if (folded != m_folded[k])
                return -1;
            ++k;
        }
        for (qsizetype next = i; next < size;) {
            if (foldAt(table, units, size, next) != none)
                break;
            i = next;
        }
        return i;
    };

    if (first <= 0xFFFF && !QChar::isSurrogate(first)) {
        // The common case: one table load and one comparison per unit until the first character.
        const char16_t wanted = char16_t(first);
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t folded = table[units[i]];
            if (folded == wanted) {
                const qsizetype end = matchRest(i + 1);
                if (end >= 0)
                    return UnicodeText::Range {i, end - i};
            } else if (folded == slow) {
                qsizetype next = i;
                if (foldAt(table, units, size, next) == first) {
                    const qsizetype end = matchRest(next);
                    if (end >= 0)
                        return UnicodeText::Range {i, end - i};
                }
                i = next - 1;
            }
        }
        return std::nullopt;
    }

    for (qsizetype i = 0; i < size;) {
        qsizetype next = i;
        if (foldAt(table, units, size, next) == first) {
            const qsizetype end = matchRest(next);
            if (end >= 0)
                return UnicodeText::Range {i, end - i};
        }
        i = next;
    }
    return std::nullopt;
}
