#include "Library/LibraryDocument.h"

#include "Core/JsonArrayMember.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <optional>

namespace {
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

    received.articleJson.reserve(articles->elements.size());
    for (const auto &[offset, length] : articles->elements)
        received.articleJson.append(QByteArrayView(received.source).sliced(offset, length));
    const auto decodeOne = [](QByteArrayView json) -> std::optional<Article> {
        try {
            return Json::decode<Article>(json);
        } catch (...) {
            return std::nullopt;
        }
    };
    QList<std::optional<Article>> decoded
        = QtConcurrent::blockingMapped<QList<std::optional<Article>>>(received.articleJson, decodeOne);
    // An article that does not decode fails the whole answer, with the error the whole document
    // gives (which names what is wrong where).
    if (std::any_of(decoded.cbegin(), decoded.cend(), [](const std::optional<Article> &a) { return !a; }))
        return decodedWhole<Record>(body);
    received.value.articles.reserve(decoded.size());
    for (std::optional<Article> &article : decoded)
        received.value.articles.append(std::move(*article));
    return received;
}

template struct LibraryDocument<Snapshot>;
template struct LibraryDocument<LibraryDelta>;
