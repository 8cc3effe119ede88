#pragma once

#include <QByteArrayView>

#include <functional>
#include <optional>

// Where one array member of a JSON object lies in its text, found without decoding anything, so
// that its elements can be decoded apart (on several threads) and kept as the text they arrived in.
// Only structure is looked at: a caller decodes every element and the rest of the document
// strictly, and then the document as a whole was valid JSON with the same meaning.
struct JsonArrayMember {
    // The array value, '[' to ']' inclusive, as offsets into the document.
    qsizetype begin = 0;
    qsizetype end = 0;

    // The first member of the document's top-level object whose name is exactly `name` as written
    // (a name spelt with escapes does not count). None when there is no such member, its value is
    // not an array, or the text's structure breaks off before it has been found.
    static std::optional<JsonArrayMember> find(QByteArrayView document, QByteArrayView name);

    // Hands each element's offset and length (white space around it excluded) to `take`, in order,
    // until `take` answers false. Nothing is kept per element: an array of millions of tiny
    // elements costs no memory here. `document` is the one `find` was given.
    void forEachElement(QByteArrayView document, const std::function<bool(qsizetype, qsizetype)> &take) const;
};
