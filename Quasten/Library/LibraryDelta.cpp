#include "Library/LibraryDelta.h"

#include "Core/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const auto removedMembers = std::tuple {Json::member("articles"_L1, &LibraryDelta::Removed::articles),
    Json::member("topics"_L1, &LibraryDelta::Removed::topics),
    Json::member("progress"_L1, &LibraryDelta::Removed::progress)};

const auto members
    = std::tuple {Json::member("reset"_L1, &LibraryDelta::reset), Json::member("removed"_L1, &LibraryDelta::removed),
        Json::member("revision"_L1, &LibraryDelta::revision), Json::member("articles"_L1, &LibraryDelta::articles),
        Json::member("topics"_L1, &LibraryDelta::topics), Json::member("progress"_L1, &LibraryDelta::progress)};

// Merges changes into the current records in one pass over each list. Current records keep their
// places (a changed one is replaced where it stands); records new to the list follow, each at the
// place of its key's first change with the value of its last. Removal is looked at only for the
// current records, so a key both removed and changed comes back, moved to the end.
template<class Record, class KeyOf>
QList<Record> merge(
    const QList<Record> &current, const QList<Record> &changed, const QList<QString> &removed, KeyOf keyOf)
{
    if (changed.isEmpty() && removed.isEmpty())
        return current;
    const QSet<QString> gone(removed.cbegin(), removed.cend());
    QHash<QString, Record> waiting;
    waiting.reserve(changed.size());
    for (const Record &record : changed)
        waiting.insert(keyOf(record), record);

    QList<Record> result;
    result.reserve(current.size() + changed.size());
    for (const Record &record : current) {
        const QString &key = keyOf(record);
        if (gone.contains(key))
            continue;
        const auto it = waiting.find(key);
        if (it == waiting.end()) {
            result.append(record);
        } else {
            result.append(std::move(it.value()));
            waiting.erase(it);
        }
    }
    for (const Record &record : changed) {
        const auto it = waiting.find(keyOf(record));
        if (it != waiting.end()) {
            result.append(std::move(it.value()));
            waiting.erase(it);
        }
    }
    return result;
}
} // namespace

LibraryDelta::Removed JsonCodec<LibraryDelta::Removed>::read(JsonReader &in)
{
    return Json::readRecord(in, removedMembers);
}

void JsonCodec<LibraryDelta::Removed>::write(JsonWriter &out, const LibraryDelta::Removed &value)
{
    Json::writeRecord(out, value, removedMembers);
}

LibraryDelta JsonCodec<LibraryDelta>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<LibraryDelta>::write(JsonWriter &out, const LibraryDelta &value)
{
    Json::writeRecord(out, value, members);
}

Snapshot LibraryDelta::applying(const Snapshot &snapshot) const
{
    // A reset is the whole library exactly as the service sent it, order and all.
    if (reset)
        return Snapshot {revision, articles, topics, progress};

    Snapshot next;
    next.revision = revision;
    if (articles.isEmpty() && removed.articles.isEmpty()) {
        // Nothing happened to the articles: their order is left as it was, unsorted.
        next.articles = snapshot.articles;
    } else {
        next.articles = merge(
            snapshot.articles, articles, removed.articles, [](const Article &a) -> const QString & { return a.id; });
        // Newest first, the times compared as text; equal times keep the merge's order.
        std::stable_sort(next.articles.begin(), next.articles.end(),
            [](const Article &a, const Article &b) { return UnicodeText::compare(a.createdAt, b.createdAt) > 0; });
    }
    next.topics
        = merge(snapshot.topics, topics, removed.topics, [](const Topic &t) -> const QString & { return t.id; });
    // The incoming position replaces the stored one whatever their revisions: reconciling positions
    // is the store's business, not the merge's.
    next.progress = merge(snapshot.progress, progress, removed.progress,
        [](const ReadingProgress &p) -> const QString & { return p.articleId; });
    return next;
}
