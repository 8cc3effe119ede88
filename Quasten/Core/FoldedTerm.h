#pragma once

#include "Core/UnicodeText.h"

#include <QStringView>

#include <optional>
#include <string>

// A search term prepared once for finding it in many texts, case-, diacritic- and
// width-insensitively and without a locale. Each character of term and text counts as its fold:
// - simple case folding ("ß" stays "ß", so "STRASSE" does not find "straße");
// - a character whose full canonical decomposition is one base followed only by nonspacing marks
//   counts as that base ("é" as "e", "Å" as "a"); Hangul syllables stay whole, and conjoining jamo
//   count as the syllable they compose into (U+1100 U+1161 as "가");
// - a nonspacing mark on its own counts as nothing: it is skipped in text and term alike, so a
//   decomposed "é" (e + U+0301) reads as "e" too;
// - a character with a <wide> or <narrow> decomposition counts as what it decomposes to (full-width
//   ASCII, the ideographic space U+3000, half-width katakana);
// and nothing else: no compatibility folding beyond width, no simplified/traditional folding.
//
// Texts are never normalised or case-folded as a whole: the scan folds each UTF-16 unit of the
// basic plane through one table built on first use and asks ICU only for scalars beyond it, which
// keeps a search faster than Qt's own case-insensitive indexOf.
//
// Copies are cheap to share between threads; an instance is read-only after construction.
class FoldedTerm
{
public:
    FoldedTerm() = default;
    explicit FoldedTerm(QStringView term);

    // The term folds to nothing (empty, or nonspacing marks only): it matches no text.
    bool isEmpty() const { return m_folded.empty(); }

    // The first occurrence in `text` as a UTF-16 range of `text` itself. A match never starts on a
    // skipped mark and takes in the marks that follow its last character ("cafe" finds a decomposed
    // "café" whole). None when the term does not occur or folds to nothing.
    std::optional<UnicodeText::Range> findIn(QStringView text) const;
    bool occursIn(QStringView text) const { return findIn(text).has_value(); }

    // The fold of one scalar; none for a nonspacing mark. Exposed for the tests of the table.
    static std::optional<char32_t> fold(char32_t scalar);

private:
    std::u32string m_folded;
};
