#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

// Where the elements of one array member of a JSON object lie in its text, found without decoding
// anything, so that the elements can be decoded apart (on several threads) and kept as the text
// they arrived in. Only structure is looked at: a caller decodes every element and the rest of the
// document strictly, and then the document as a whole was valid JSON with the same meaning.
struct JsonArrayMember {
    // The array value, '[' to ']' inclusive, as offsets into the document.
    qsizetype begin = 0;
    qsizetype end = 0;
    // Each element's offset and length, white space around it excluded.
    QList<std::pair<qsizetype, qsizetype>> elements;

    // The first member of the document's top-level object whose name is exactly `name` as written
    // (a name spelt with escapes does not count). None when there is no such member, its value is
    // not an array, or the text's structure breaks off before it has been found.
    static std::optional<JsonArrayMember> find(QByteArrayView document, QByteArrayView name);
};
