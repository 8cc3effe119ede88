#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Every offset the library stores or exchanges counts Unicode scalars of the NFC form of a block's
// text. QString indexes UTF-16 units, so nothing may use QString::size() or an index as an offset;
// these helpers are the one place where the two meet.
namespace UnicodeText {

// Normalisation Form C.
QString nfc(const QString &text);

// Canonically equivalent texts compare equal here (folder names, block ids), as users and the
// service may send the same name in different normal forms.
bool equivalent(const QString &a, const QString &b);

// Unicode scalars in `text`. A lone surrogate counts as one scalar, as it would once replaced.
qsizetype scalarCount(QStringView text);

// UTF-16 index of the scalar at `scalarOffset`; clamped to [0, text.size()].
qsizetype utf16Index(QStringView text, qint64 scalarOffset);

// Scalar offset of the UTF-16 index `index`; an index inside a surrogate pair counts the whole pair
// as not yet reached. Clamped to [0, scalarCount(text)].
qint64 scalarOffset(QStringView text, qsizetype index);

// The `count` scalars starting at scalar offset `start` (clamped to the text).
QString scalarSlice(QStringView text, qint64 start, qint64 count);

// Whether `text` begins with the scalars of `prefix`, scalar by scalar as scalars() gives them: a
// lone surrogate is one scalar and stands for U+FFFD (which a page or any UTF-8 copy shows in its
// place), and half of a pair never begins the whole pair.
bool startsWithScalars(QStringView text, QStringView prefix);

// Orders by Unicode code point. QString::compare orders UTF-16 units, which puts characters outside
// the basic plane before U+E000..U+FFFF.
int compare(QStringView a, QStringView b);
inline bool lessByCodePoint(QStringView a, QStringView b)
{
    return compare(a, b) < 0;
}

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first `count` grapheme clusters of `text`; the whole text when it has no more.
QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` grapheme clusters of `text`; the whole text when it has no more.
QString graphemeSuffix(const QString &text, qsizetype count);
// Whether `text` has more than `count` grapheme clusters; stops after `count` + 1 of them, so a long
// text is not walked to its end.
bool hasMoreGraphemesThan(const QString &text, qsizetype count);

// Where the last `count` grapheme clusters of text[0, end) begin, and whether text[0, end) holds
// more than `count` of them. Reads only around `end`, so a long text is not segmented as a whole.
struct ClusterSpan {
    qsizetype index = 0;
    bool more = false;
};
ClusterSpan lastGraphemes(QStringView text, qsizetype end, qsizetype count);
// Where the first `count` grapheme clusters of text[start, size) end, and whether it holds more than
// `count` of them. Reads only around `start`.
ClusterSpan firstGraphemes(QStringView text, qsizetype start, qsizetype count);

// A stretch of UTF-16 units of a text.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    friend bool operator==(const Range &, const Range &) = default;
};

// The first occurrence of `term` in `text` under the search's comparison: case-, diacritic- and
// width-insensitive, no locale (FoldedTerm tells the rules; build a FoldedTerm once to search many
// texts for one term). None when it does not occur or the term folds to nothing.
std::optional<Range> findInsensitive(QStringView text, QStringView term);

// The Unicode scalar values of `text`, in order; a lone surrogate becomes U+FFFD, as it would once
// replaced.
QList<char32_t> scalars(QStringView text);

} // namespace UnicodeText
