/*
 * Scans articles and topics for one term and gives each record the first hit its texts offer in a
 * fixed order: title, body, author, then the weak fields for an article; name, synthesis, then
 * claims for a topic. Each text is tested through `lookup`, which also cuts the snippet and counts
 * the offset. `search` collects strong and weak hits in two lists and joins them at the end, while
 * `find` runs it on a worker thread. Cancellation is polled along the way and discards whatever
 * was collected.
 */
#include "Library/LibrarySearch.h"

#include "Core/FoldedTerm.h"
#include "Core/UnicodeText.h"
#include "Library/BodySearchCache.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

const QString ellipsis = u"…"_s;

// Where a hit goes: strong hits (title, author, topic name, a passage whose author matched too)
// before weak ones.
struct Lists {
    QList<LibraryHit> primary;
    QList<LibraryHit> secondary;
};

// A title hit passes `withSnippet` as false, since `name` already shows the matched text in full.
LibraryHit articleHit(const Article &article, const QString &name, QString field, const LibrarySearch::Match &found,
    bool withSnippet)
{
    return LibraryHit {u"article-"_s + article.id, LibraryHit::Target::article(article.id), name, std::move(field),
        withSnippet ? found.snippet : QString(), found.match};
}

// The first matching block outside the pictures; none once the search is cancelled, which `stopped`
// then tells.
std::optional<LibraryHit> passageHit(const FoldedTerm &term, const Article &article, const QString &name,
    const LibrarySearch::Cancelled &cancelled, bool &stopped)
{
    for (const ArticleBlock &block : article.blocks) {
        if (block.kind == "image"_L1)
            continue;
        // Polled per block as well as per article, so that one long body does not hold up a
        // cancellation.
        if (cancelled && cancelled()) {
            stopped = true;
            return std::nullopt;
        }
        const std::optional<LibrarySearch::Match> found = LibrarySearch::lookup(term, block.text);
        if (!found)
            continue;
        // The offset counts from the start of this block's text, not of the article, so it means
        // something only together with the block id.
        const Evidence evidence {article.id, article.versionId, block.id, found->offset, found->match};
        QString field = article.author.isEmpty() ? u"正文"_s : u"正文 · "_s + article.author;
        return LibraryHit {u"article-"_s + article.id, LibraryHit::Target::passage(evidence), name, std::move(field),
            found->snippet, found->match};
    }
    // `stopped` is left untouched here, so the caller takes this as "no match" and goes on to the
    // author and the weak fields.
    return std::nullopt;
}

// The weak fields, in the order they are tried.
std::optional<LibraryHit> secondaryHit(const FoldedTerm &term, const Article &article, const QString &name)
{
    auto tryText = [&](const QString &text, const QString &field) -> std::optional<LibraryHit> {
        if (const std::optional<LibrarySearch::Match> found = LibrarySearch::lookup(term, text))
            return articleHit(article, name, field, *found, true);
        return std::nullopt;
    };
    if (auto hit = tryText(article.summary, u"摘要"_s))
        return hit;
    for (const QString &point : article.points)
        if (auto hit = tryText(point, u"观点"_s))
            return hit;
    if (article.personal) {
        if (auto hit = tryText(article.personal->note, u"个人笔记"_s))
            return hit;
        for (const Highlight &highlight : article.personal->highlights)
            if (auto hit = tryText(highlight.note, u"批注"_s))
                return hit;
    }
    return std::nullopt;
}

} // namespace

namespace LibrarySearch {

std::optional<Match> lookup(const FoldedTerm &term, const QString &text)
{
    const std::optional<UnicodeText::Range> range = term.findIn(text);
    // An empty range would give a hit with nothing in it to show, so it counts as no match.
    if (!range || range->length == 0)
        return std::nullopt;
    // Clusters are counted only around the match: segmenting whole bodies would cost more than the
    // search itself.
    const UnicodeText::ClusterSpan before = UnicodeText::lastGraphemes(text, range->start, snippetBefore);
    // With one-unit characters, a match at 50 of length 3 in a text of 100 gives a start of 30 and
    // an end of 95: 65 characters with an ellipsis on both sides.
    const UnicodeText::ClusterSpan after = UnicodeText::firstGraphemes(text, range->end(), snippetAfter);
    QString snippet;
    snippet.reserve(after.index - before.index + 2);
    if (before.more)
        snippet += ellipsis;
    snippet += QStringView(text).sliced(before.index, after.index - before.index);
    if (after.more)
        snippet += ellipsis;
    // An "e" followed by a combining acute accent before the match is two UTF-16 units but adds 1
    // here, because NFC joins them into one scalar.
    const qint64 offset = UnicodeText::scalarCount(UnicodeText::nfc(text.first(range->start)));
    return Match {std::move(snippet), text.sliced(range->start, range->length), offset};
}

QList<LibraryHit> search(const QString &term, const QList<Article> &articles, const QList<Topic> &topics,
    BodySearchCache *cache, const Cancelled &cancelled)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        return {};
    const FoldedTerm folded(trimmed);
    auto stop = [&cancelled] { return cancelled && cancelled(); };
    Lists lists;

    for (const Article &article : articles) {
        if (stop())
            return {};
        // An article without a title is matched and shown by its source address, still as a title
        // hit.
        const QString &name = article.title.isEmpty() ? article.sourceURL : article.title;
        const std::optional<Match> nameMatch = lookup(folded, name);
        // Looked up before the body because it also decides the rank of a passage hit below.
        const std::optional<Match> authorMatch = lookup(folded, article.author);
        if (nameMatch) {
            lists.primary.append(articleHit(article, name, u"标题"_s, *nameMatch, false));
            continue;
        }
        // Without a version id the body is skipped, but author and weak fields are still tried. A
        // "no" from the cache spares the block scan; a "yes" is only a maybe, which `passageHit`
        // settles.
        if (!article.versionId.isEmpty() && (!cache || cache->mayContain(folded, article))) {
            bool stopped = false;
            std::optional<LibraryHit> passage = passageHit(folded, article, name, cancelled, stopped);
            if (stopped)
                return {};
            // A passage wins over a plain author hit because it leads to a place in the text. When
            // the term is in both, the one hit is the passage, raised to the strong list.
            if (passage) {
                (authorMatch ? lists.primary : lists.secondary).append(std::move(*passage));
                continue;
            }
        }
        if (authorMatch) {
            lists.primary.append(articleHit(article, name, u"作者"_s, *authorMatch, true));
            continue;
        }
        if (std::optional<LibraryHit> hit = secondaryHit(folded, article, name))
            lists.secondary.append(std::move(*hit));
    }

    for (const Topic &topic : topics) {
        if (stop())
            return {};
        // Points into `topic`, which outlives this pass of the loop, so no text is copied.
        const QString *matched = nullptr;
        std::optional<Match> found;
        auto tryText = [&](const QString &text) {
            if (found)
                return;
            found = lookup(folded, text);
            if (found)
                matched = &text;
        };
        tryText(topic.name);
        tryText(topic.synthesis);
        for (const Claim &claim : topic.claims)
            tryText(claim.text);
        if (!found)
            continue;
        // Comparing by value is enough: the name is tried first, so an equal synthesis or claim
        // could be reached only after the same text had failed to match.
        const bool byName = *matched == topic.name;
        LibraryHit hit {u"topic-"_s + topic.id, LibraryHit::Target::topic(topic.id), topic.name,
            u"知识 · "_s + topic.kindLabel(), byName ? QString() : found->snippet, found->match};
        (byName ? lists.primary : lists.secondary).append(std::move(hit));
    }

    // Ranking is only this join; neither list is sorted, which keeps input order within each.
    lists.primary.append(lists.secondary);
    return lists.primary;
}

QCoro::Task<QList<LibraryHit>> find(QString term, QList<Article> articles, QList<Topic> topics,
    std::shared_ptr<BodySearchCache> cache, CancelToken cancel)
{
    // The worker polls the token's shared state, never owning it: the state is a QObject of this
    // thread and must not be destroyed on the worker's. This frame holds `cancel` until the worker
    // has returned.
    const CancelTokenState *state = cancel.notifier();
    // The closure owns the lists and a share of the cache, so the references and the raw cache
    // pointer given to `search` stay valid for the whole run.
    QFuture<QList<LibraryHit>> work
        = QtConcurrent::run([term = std::move(term), articles = std::move(articles), topics = std::move(topics),
                                cache = std::move(cache), state] {
              return search(term, articles, topics, cache.get(), [state] { return state->isCancelled(); });
          });
    QList<LibraryHit> hits = co_await work;
    // The token may be cancelled after the worker's last poll, when the hits are already complete;
    // they are dropped here too.
    if (cancel.isCancelled())
        co_return QList<LibraryHit>();
    co_return hits;
}

} // namespace LibrarySearch
