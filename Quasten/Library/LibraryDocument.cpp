#include "Library/LibraryDocument.h"

#include "Core/JsonArrayMember.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <optional>

namespace {
// Enough to keep every thread of the pool busy between the waits for a whole batch.
constexpr qsizetype articlesPerBatch = 512;

template<class Record>
LibraryDocument<Record> decodedWhole(const QByteArray &body)
{
    LibraryDocument<Record> received {Json::decode<Record>(body), {}, {}};
    QList<qsizetype> ends;
    for (const Article &article : std::as_const(received.value.articles)) {
        received.source.append(Json::encode(article));
        ends.append(received.source.size());
    }
    qsizetype begin = 0;
    for (const qsizetype end : std::as_const(ends)) {
        received.articleJson.append(QByteArrayView(received.source).sliced(begin, end - begin));
        begin = end;
    }
    return received;
}
} // namespace

template<class Record>
LibraryDocument<Record> LibraryDocument<Record>::decode(const QByteArray &body)
{
    const std::optional<JsonArrayMember> articles = JsonArrayMember::find(body, "articles");
    if (!articles)
        return decodedWhole<Record>(body);

    // The document around the articles is decoded strictly as it stands, the array emptied: a
    // second "articles" member, a broken member elsewhere or anything after the document is
    // refused there, and then the whole document is read for the refusal.
    const QByteArray rest = body.left(articles->begin) + "[]" + body.mid(articles->end);
    std::optional<Record> around;
    try {
        around = Json::decode<Record>(rest);
    } catch (...) {
        // The whole document names the first fault in the order of the text.
        return decodedWhole<Record>(body);
    }
    LibraryDocument received {std::move(*around), body, {}};

    // The articles go a batch at a time, and a batch is kept only once all of it has decoded: memory
    // grows with what is valid. (An answer of millions of elements that are no articles would
    // otherwise take room for as many articles before the first of them was looked at.)
    const auto decodeOne = [](QByteArrayView json) -> std::optional<Article> {
        try {
            // Read as in place, inside the document's object and its list, so that the nesting
            // limit falls where the whole document has it.
            JsonReader in(json, 2);
            Article article = JsonCodec<Article>::read(in);
            in.finish();
            return article;
        } catch (...) {
            return std::nullopt;
        }
    };
    QList<QByteArrayView> batch;
    bool refused = false;
    const auto takeBatch = [&] {
        QList<std::optional<Article>> decoded
            = QtConcurrent::blockingMapped<QList<std::optional<Article>>>(batch, decodeOne);
        if (std::any_of(decoded.cbegin(), decoded.cend(), [](const std::optional<Article> &a) { return !a; })) {
            refused = true;
            return false;
        }
        received.articleJson.append(batch);
        for (std::optional<Article> &article : decoded)
            received.value.articles.append(std::move(*article));
        batch.clear();
        return true;
    };
    articles->forEachElement(received.source, [&](qsizetype offset, qsizetype length) {
        batch.append(QByteArrayView(received.source).sliced(offset, length));
        return batch.size() < articlesPerBatch || takeBatch();
    });
    if (!refused && !batch.isEmpty())
        takeBatch();
    // An article that does not decode fails the whole answer, with the error the whole document
    // gives (which names what is wrong where).
    if (refused)
        return decodedWhole<Record>(body);
    return received;
}

template struct LibraryDocument<Snapshot>;
template struct LibraryDocument<LibraryDelta>;
