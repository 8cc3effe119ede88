#pragma once

#include "Library/LibraryDelta.h"
#include "Library/Snapshot.h"

#include <QByteArray>
#include <QList>

// A library document (the whole library, or the changes after a revision) decoded, with each
// article's JSON text as it stands in the document: for an answer of the service, that text is what
// the cache keeps of the article's version, so it is never encoded again.
template<class Record>
struct LibraryDocument {
    Record value;
    // The text the articles' texts lie in: the answer itself, or their encoding when the answer
    // could not be cut into articles.
    QByteArray source;
    // One per article of `value`, in the same order; views into `source`, copied by nobody (a
    // whole library is tens of megabytes of fresh memory otherwise).
    QList<QByteArrayView> articleJson;

    // Throws what Json::decode<Record> throws for the same body. The articles, the bulk of a
    // library, are decoded side by side on the global thread pool: the caller runs off the main
    // thread already, and a library of thousands of articles is the longest decode there is.
    static LibraryDocument decode(const QByteArray &body);
};

extern template struct LibraryDocument<Snapshot>;
extern template struct LibraryDocument<LibraryDelta>;
