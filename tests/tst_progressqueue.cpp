/*
 * Exercises how the library store saves a reading position: it publishes the position at once,
 * writes it to a queue in the cache, sends it with PUT and, once the service accepts it, stores
 * the returned record and empties the queue. Knobs on the service hold an answer back or replace
 * it, so a test can look at the store while a write travels or feed it a refusal. A knob has to be
 * in place before the save it is meant for. Results are read both from the store and from its
 * cache on disk.
 */
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Library/Pending.h"
#include "Core/SqliteDatabase.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// One save of the revision-chain table: the base the caller passes, the service's answer, and the
// base the write must carry.
struct ChainStep {
    qint64 passed;
    int status;
    qint64 answered;
    qint64 sent;
};

Article articleWithBlocks(const QString &id)
{
    return TestArticle(id).title(u"标题"_s).paragraphs({u"第一段"_s, u"第二段"_s});
}

// Block b1 and offset 3 are what revisionChain() saves, so the answer fits the write and the
// revision alone differs from step to step.
QByteArray ackBody(const QString &articleId, qint64 revision)
{
    const ReadingProgress progress {articleId, u"v1"_s, u"b1"_s, 3, false, u"2025-03-01T08:15:30Z"_s, revision};
    QJsonObject object;
    object.insert(u"progress"_s, Json::toValue(progress));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sets neither status nor body, so a caller that adds just a hold gets the service library's own
// answer once it is released. The id goes into the path unescaped, which does for a1.
FakeReadingService::Knob progressKnob(const QString &articleId)
{
    FakeReadingService::Knob knob;
    knob.method = "PUT";
    knob.path = "/v1/progress/" + articleId.toUtf8();
    return knob;
}
} // namespace
Q_DECLARE_METATYPE(ChainStep)
Q_DECLARE_METATYPE(QList<ChainStep>)

// The reading-progress queue against the fake reading service over real HTTP on 127.0.0.1.
class TestProgressQueue : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // References, so m_store.reset() and a new assignment act on the store the fixture holds.
    // m_fixture must stay declared above them, since they bind to its members.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    Article m_article = articleWithBlocks(u"a1"_s);

    std::unique_ptr<LibraryStore> storeFor(const QString &token) const { return m_fixture.storeFor(token); }

    // Reads the queue back from the cache rather than asking the store, so it tells what would
    // outlive a restart. A missing entry gives an empty map, the same as a queue that was emptied.
    QMap<QString, Pending> storedQueue() const
    {
        return m_store->cache()->get<QMap<QString, Pending>>(u"pending"_s).value_or(QMap<QString, Pending>());
    }

    QList<FakeReadingService::Request> puts() const { return m_service->requests("PUT", "/v1/progress/a1"); }

private slots:
    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {1, {m_article}, {}, {}}));
    }

    void cleanup() { m_fixture.stop(); }

    void unknownBlockStoresNothingAndNegativeOffsetsAreZero()
    {
        // The article has no block b9, so the save is turned away before anything is published or
        // sent, and without a message.
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b9"_s, 5, false, 0)), std::nullopt);
        QVERIFY(m_store->progress().isEmpty());
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(m_store->statusMessage().isEmpty());

        // -7 becomes 0 both in the returned record and in the body of the request. The service has
        // no record yet, so base 0 leads to revision 1.
        const std::optional<ReadingProgress> saved
            = TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, -7, true, 0));
        QVERIFY(saved);
        QCOMPARE(saved->revision, 1);
        QCOMPARE(saved->offset, 0);
        QCOMPARE(puts().size(), 1);
        const QJsonObject body = puts().first().json();
        QCOMPARE(body.value(u"offset"_s).toInteger(), 0);
        QCOMPARE(body.value(u"blockId"_s).toString(), u"b2"_s);
        QCOMPARE(body.value(u"versionId"_s).toString(), u"v1"_s);
        QCOMPARE(body.value(u"finished"_s).toBool(), true);
        QCOMPARE(body.value(u"baseRevision"_s).toInteger(), 0);
        QVERIFY(!body.value(u"operationId"_s).toString().isEmpty());
        QCOMPARE(m_store->progress().value(u"a1"_s), *saved);
        // Internet date-time in UTC, whole seconds, as the service's own records.
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(m_store->progress().value(u"a1"_s).updatedAt)
                    .hasMatch());
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::optional<qint64>(1));
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::nullopt);
        QVERIFY(storedQueue().isEmpty());
    }

    void publishedBeforeTheFirstWait()
    {
        FakeReadingService::Knob held = progressKnob(u"a1"_s);
        held.hold = true;
        m_service->addKnob(held);
        QSignalSpy positions(m_store.get(), &LibraryStore::progressChanged);
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        // The call runs up to its first wait before it hands back the task, which is why one
        // signal has come by the next line.
        auto saving = m_store->saveProgress(m_article, u"b2"_s, 40, true, 6);
        QCOMPARE(positions.size(), 1);
        // Nothing has run the event loop yet: the position is already published and queued.
        QCOMPARE(m_store->progress().value(u"a1"_s).blockId, u"b2"_s);
        QCOMPARE(m_store->progress().value(u"a1"_s).offset, 40);
        // The base is reported because the queued write marks the article finished; an unfinished
        // one reports none, as in aConflictDropsTheNewerSaveToo().
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::optional<qint64>(6));
        QTRY_COMPARE(m_service->heldCount(), 1);
        // The queue is written on the cache's writer thread, and the write is sent only once it is
        // on disk.
        QCOMPARE(storedQueue().size(), 1);
        m_service->releaseAll();
        QCOMPARE(TaskWaiter::wait(std::move(saving))->revision, 1);
        // The acknowledgement changes the one position; the articles are not published again.
        QCOMPARE(positions.size(), 2);
        QCOMPARE(m_store->progress().value(u"a1"_s).revision, 1);
        QCOMPARE(wholeList.size(), 0);
    }

    // Each row is a series of saves to the same store. A run is a stretch of revisions that the
    // store's own writes made without a gap. A base passed from inside it is moved to its end,
    // since the revisions after it are the store's own work; a base outside it is sent as given.
    // The last column is the highest revision answered in the row.
    void revisionChain_data()
    {
        QTest::addColumn<QList<ChainStep>>("steps");
        QTest::addColumn<qint64>("resolved");
        // 4 to 5 and 5 to 6 make the run 4 to 6, so the third save, passed 4, goes out with 6.
        QTest::newRow("base in the run moves to its end")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 6, 5}, {4, 200, 7, 6}} << qint64(7);
        QTest::newRow("base at the run's end stays")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 6, 5}, {6, 200, 7, 6}} << qint64(7);
        QTest::newRow("base 5 inside 4...6")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 6, 5}, {5, 200, 7, 6}} << qint64(7);
        QTest::newRow("base below the run stays")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 6, 5}, {3, 200, 4, 3}} << qint64(6);
        QTest::newRow("base above the run stays")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 6, 5}, {7, 200, 8, 7}} << qint64(8);
        // Base 4 answered with 9 leaves a gap that the store's own write does not explain, so the
        // second save sends 4 again and not 9.
        QTest::newRow("a jump starts no run") << QList<ChainStep> {{4, 200, 9, 4}, {4, 200, 10, 4}} << qint64(10);
        // The run 4 to 5 outlasts the jump from 5 to 9: a passed 4 is still moved to 5, not to 9.
        QTest::newRow("a jump keeps the run")
            << QList<ChainStep> {{4, 200, 5, 4}, {5, 200, 9, 5}, {4, 200, 10, 5}} << qint64(10);
        // Here 5 follows 4 directly, but a 201 in place of 200 keeps it from starting a run, so 4
        // is sent again.
        QTest::newRow("201 is no run") << QList<ChainStep> {{4, 201, 5, 4}, {4, 201, 6, 4}} << qint64(6);
        // The step from 8 to 9 discards the run 4 to 5, hence 4 goes out unmoved. The jump to 10
        // then leaves the run 8 to 9 in force, and a passed 8 becomes 9.
        QTest::newRow("a new run replaces the old")
            << QList<ChainStep> {{4, 200, 5, 4}, {8, 200, 9, 8}, {4, 200, 10, 4}, {8, 200, 11, 9}} << qint64(11);
        QTest::newRow("resolved never decreases") << QList<ChainStep> {{4, 200, 9, 4}, {1, 200, 2, 1}} << qint64(9);
    }

    void revisionChain()
    {
        QFETCH(QList<ChainStep>, steps);
        QFETCH(qint64, resolved);
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::nullopt);
        for (const ChainStep &step : steps) {
            m_service->clearKnobs();
            FakeReadingService::Knob answer = progressKnob(u"a1"_s);
            answer.status = step.status;
            answer.body = ackBody(u"a1"_s, step.answered);
            m_service->addKnob(answer);
            m_service->clearRequests();
            const std::optional<ReadingProgress> saved
                = TaskWaiter::wait(m_store->saveProgress(m_article, u"b1"_s, 3, false, step.passed));
            QVERIFY(saved);
            QCOMPARE(saved->revision, step.answered);
            QCOMPARE(puts().size(), 1);
            QCOMPARE(puts().first().json().value(u"baseRevision"_s).toInteger(), step.sent);
            // Accepted with either status: the queue is empty, on disk too.
            QCOMPARE(m_store->progress().value(u"a1"_s), *saved);
            QVERIFY(storedQueue().isEmpty());
        }
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::optional<qint64>(resolved));
        QVERIFY(m_store->statusMessage().isEmpty());
    }

    // The second save replaces the travelling one's queued entry, inherits its base and is sent by
    // the first call's loop on top of the service's new revision.
    void aSaveDuringASendIsRebasedAndSentByTheSameLoop()
    {
        FakeReadingService::Knob held = progressKnob(u"a1"_s);
        held.hold = true;
        // Holds a single request. The follow-up write has to get its answer unhindered, or the
        // first call's loop would not end.
        held.times = 1;
        m_service->addKnob(held);
        auto first = m_store->saveProgress(m_article, u"b1"_s, 10, false, 0);
        QTRY_COMPARE(m_service->heldCount(), 1);

        // Returns without a record because a send is under way: the position is published and
        // queued, and sending it is left to the first call.
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 20, true, 7)), std::nullopt);
        QCOMPARE(m_store->progress().value(u"a1"_s).blockId, u"b2"_s);
        // The base of the replaced write, not the one passed.
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::optional<qint64>(0));
        QCOMPARE(storedQueue().value(u"a1"_s).progress.blockId, u"b2"_s);

        QVERIFY(m_service->release());
        // The loop sends twice: base 0 is answered with revision 1, then the newer position goes
        // out on base 1 and gets 2. The first call thus returns the record of the second save.
        const std::optional<ReadingProgress> result = TaskWaiter::wait(std::move(first));
        QVERIFY(result);
        QCOMPARE(result->blockId, u"b2"_s);
        QCOMPARE(result->revision, 2);
        QCOMPARE(puts().size(), 2);
        QCOMPARE(puts().at(1).json().value(u"baseRevision"_s).toInteger(), 1);
        QVERIFY(puts().at(0).json().value(u"operationId"_s) != puts().at(1).json().value(u"operationId"_s));
        QCOMPARE(m_store->progress().value(u"a1"_s), *result);
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::nullopt);
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::optional<qint64>(2));
        QVERIFY(storedQueue().isEmpty());
        QCOMPARE(m_service->library().progress(u"a1"_s)->blockId, u"b2"_s);
    }

    void aConflictDropsTheNewerSaveToo()
    {
        const ReadingProgress theirs {u"a1"_s, u"v1"_s, u"b2"_s, 99, true, u"2025-01-01T00:00:00Z"_s, 3};
        // The service already stands at revision 3, so a write on base 0 conflicts. The store
        // takes over the service's record as its own, and the queued newer save, built on the same
        // outdated base, goes with the refused one: one PUT, no message.
        m_service->library().putProgress(theirs);
        FakeReadingService::Knob held = progressKnob(u"a1"_s);
        held.hold = true;
        m_service->addKnob(held);
        auto first = m_store->saveProgress(m_article, u"b1"_s, 10, false, 0);
        QTRY_COMPARE(m_service->heldCount(), 1);
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b1"_s, 30, false, 0)), std::nullopt);
        // Queued, but no finished mark waits in it.
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::nullopt);

        m_service->releaseAll();
        QCOMPARE(TaskWaiter::wait(std::move(first)), std::optional(theirs));
        QCOMPARE(puts().size(), 1);
        QCOMPARE(m_store->progress().value(u"a1"_s), theirs);
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::optional<qint64>(3));
        QVERIFY(storedQueue().isEmpty());
        QVERIFY(m_store->statusMessage().isEmpty());
    }

    // An acknowledged write lands in the cached snapshot as the article's one record, at the end.
    void theAcknowledgedRecordReplacesTheCachedOne()
    {
        const ReadingProgress old {u"a1"_s, u"v1"_s, u"b1"_s, 1, false, u"2025-01-01T00:00:00Z"_s, 0};
        const ReadingProgress other {u"a2"_s, u"v1"_s, u"b1"_s, 1, false, u"2025-01-01T00:00:00Z"_s, 4};
        // Two records of a1 surround the one of a2, so the check catches both a leftover duplicate
        // and a wrong place: the result is a2, then the new a1.
        m_store->cache()->put(u"snapshot"_s, Snapshot {1, {m_article}, {}, {old, other, old}});
        // Reset first: a direct assignment would build the new store while the old one still has
        // the cache open.
        m_store.reset();
        m_store = storeFor(u"test-token"_s);
        const std::optional<ReadingProgress> saved
            = TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 8, false, 0));
        QVERIFY(saved);
        const Snapshot stored = *m_store->cache()->get<Snapshot>(u"snapshot"_s);
        QCOMPARE(stored.progress, (QList<ReadingProgress> {other, *saved}));
    }

    // The acknowledged record cannot be stored: the write stays queued on disk, and the next save
    // builds on the library as the disk holds it.
    void aFailedSnapshotWriteKeepsTheWriteQueued()
    {
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(m_store->cache()->get<Snapshot>(u"snapshot"_s));
        FakeReadingService::Knob held = progressKnob(u"a1"_s);
        held.hold = true;
        held.times = 1;
        m_service->addKnob(held);
        auto saving = m_store->saveProgress(m_article, u"b1"_s, 10, false, 0);
        QTRY_COMPARE(m_service->heldCount(), 1);
        // Once the request is held the queue is on disk, so the id can be read here, before the
        // lock.
        const QString operationId = storedQueue().value(u"a1"_s).operationId;

        SqliteDatabase other;
        QVERIFY(other.open(QDir(m_store->cache()->root()).filePath(u"library.sqlite"_s)));
        // An exclusive transaction on a second connection blocks the store's writes. It starts
        // while the answer is held, so the queue entry is already written and the lock hits the
        // acknowledged record.
        QVERIFY(other.execute("BEGIN EXCLUSIVE"));
        QVERIFY(m_service->release());
        QCOMPARE(TaskWaiter::wait(std::move(saving)), std::nullopt);
        QCOMPARE(m_store->statusMessage(), u"书库缓存正被其他程序占用，无法写入"_s);
        QVERIFY(other.execute("ROLLBACK"));
        QCOMPARE(storedQueue().value(u"a1"_s).operationId, operationId);
        QVERIFY(m_store->cache()->get<Snapshot>(u"snapshot"_s)->progress.isEmpty());

        // No base is passed this time, so the store has to supply one. The save ends with a single
        // record in the snapshot and an empty queue, so the write kept from before is settled too.
        const std::optional<ReadingProgress> saved
            = TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 20, false, std::nullopt));
        QVERIFY(saved);
        QCOMPARE(m_store->cache()->get<Snapshot>(u"snapshot"_s)->progress, QList<ReadingProgress> {*saved});
        QVERIFY(storedQueue().isEmpty());
    }

    void theQueueSurvivesARestartWithItsOperationId()
    {
        FakeReadingService::Knob down = progressKnob(u"a1"_s);
        down.status = 503;
        down.body = "{\"error\":\"服务暂时不可用\"}";
        down.times = 1;
        m_service->addKnob(down);
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 12, true, 0)), std::nullopt);
        QCOMPARE(m_store->statusMessage(), u"服务暂时不可用"_s);
        const QString operationId = storedQueue().value(u"a1"_s).operationId;
        QVERIFY(!operationId.isEmpty());

        m_store.reset();
        m_store = storeFor(u"test-token"_s);
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::optional<qint64>(0));
        QCOMPARE(storedQueue().value(u"a1"_s).operationId, operationId);

        // The next pass sends the same write again.
        m_service->clearRequests();
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(puts().size(), 1);
        // The same id marks the repeat as the same write, so that a service can recognise it when
        // the first try was stored and just its answer was lost.
        QCOMPARE(puts().first().json().value(u"operationId"_s).toString(), operationId);
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s), std::nullopt);
        QVERIFY(storedQueue().isEmpty());
        QCOMPARE(m_service->library().progress(u"a1"_s)->offset, 12);
    }

    void aSwitchDuringTheSendChangesNothing()
    {
        FakeReadingService::Knob held = progressKnob(u"a1"_s);
        held.hold = true;
        m_service->addKnob(held);
        auto saving = m_store->saveProgress(m_article, u"b1"_s, 10, false, 0);
        QTRY_COMPARE(m_service->heldCount(), 1);
        // The session changes while a write of the old one travels. Its late answer must leave the
        // position, the resolved revision, the message and the queue of the new session alone.
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        m_service->releaseAll();
        QCOMPARE(TaskWaiter::wait(std::move(saving)), std::nullopt);
        QVERIFY(m_store->progress().isEmpty());
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::nullopt);
        QVERIFY(m_store->statusMessage().isEmpty());
        QVERIFY(storedQueue().isEmpty());
    }

    void anIdIsOneSegmentOfThePath()
    {
        // The slashes and the question mark in the id have to be percent-encoded. Sent raw,
        // a/../b?c would be read as the path b with the query c and so name another article's
        // record.
        const Article odd = articleWithBlocks(u"a/../b?c"_s);
        m_service->library().putArticle(odd);
        QVERIFY(TaskWaiter::wait(m_store->saveProgress(odd, u"b1"_s, 2, false, 0)));
        QCOMPARE(m_service->requests().size(), 1);
        QCOMPARE(m_service->requests().first().path, "/v1/progress/a%2F..%2Fb%3Fc"_ba);
        QCOMPARE(m_service->library().progress(odd.id)->offset, 2);
    }

    // Only the refused write goes: a newer save queued while it travelled is still sent.
    void aRefusalKeepsTheNewerSave()
    {
        FakeReadingService::Knob refusal = progressKnob(u"a1"_s);
        refusal.status = 404;
        refusal.hold = true;
        refusal.times = 1;
        m_service->addKnob(refusal);
        auto first = m_store->saveProgress(m_article, u"b1"_s, 10, false, 0);
        QTRY_COMPARE(m_service->heldCount(), 1);
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 20, false, 0)), std::nullopt);
        m_service->releaseAll();
        const std::optional<ReadingProgress> result = TaskWaiter::wait(std::move(first));
        QVERIFY(result);
        QCOMPARE(result->blockId, u"b2"_s);
        QCOMPARE(puts().size(), 2);
        // A refusal brings no new revision, so the newer save goes out on base 0, unlike the base
        // 1 after an acknowledgement in aSaveDuringASendIsRebasedAndSentByTheSameLoop(). The
        // notice about the dropped write stays although the second one succeeded.
        QCOMPARE(puts().at(1).json().value(u"baseRevision"_s).toInteger(), 0);
        QCOMPARE(m_store->statusMessage(), u"阅读进度未能同步，已放弃这次记录：请求失败（HTTP 404）"_s);
        QVERIFY(storedQueue().isEmpty());
    }

    // Operation ids go out in the upper-case text form, as the capture ids do.
    void operationIdsGoOutUpperCase()
    {
        QVERIFY(TaskWaiter::wait(m_store->saveProgress(m_article, u"b1"_s, 1, false, 0)));
        const QString sent = puts().first().json().value(u"operationId"_s).toString();
        // fromString() accepts either case, so this proves just that the text is a UUID; the
        // comparison below checks the case.
        QVERIFY(!QUuid::fromString(sent).isNull());
        QCOMPARE(sent, sent.toUpper());
    }

    // A write given up while a pass runs keeps its notice through the pass's closing message,
    // beside whatever else the pass noted.
    void aWriteDroppedInAPassIsInItsNote_data()
    {
        QTest::addColumn<bool>("refusedLink");
        QTest::addColumn<QString>("message");
        const QString dropped = u"阅读进度未能同步，已放弃这次记录：请求失败（HTTP 404）"_s;
        QTest::newRow("alone") << false << dropped;
        QTest::newRow("after a refused link") << true << u"链接无法收藏（HTTP 422）；"_s + dropped;
    }

    void aWriteDroppedInAPassIsInItsNote()
    {
        QFETCH(bool, refusedLink);
        QFETCH(QString, message);
        // Queued while the service is busy, refused for good by the pass.
        FakeReadingService::Knob busy = progressKnob(u"a1"_s);
        busy.status = 503;
        busy.times = 1;
        m_service->addKnob(busy);
        // The 503 keeps the write queued, so that the refusal meets it in refresh() and not in
        // saveProgress().
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 4, false, 0)), std::nullopt);
        QVERIFY(storedQueue().contains(u"a1"_s));
        if (refusedLink) {
            FakeReadingService::Knob link;
            link.method = "POST";
            link.path = "/v1/captures";
            link.status = 503;
            link.times = 1;
            m_service->addKnob(link);
            // capture() reports success although the service answered 503, for the link is queued.
            // The same knob, changed to 422, then refuses it in the pass.
            QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/refused"_s)));
            QCOMPARE(m_store->queuedCount(), 1);
            link.status = 422;
            m_service->addKnob(link);
        }
        FakeReadingService::Knob refusal = progressKnob(u"a1"_s);
        refusal.status = 404;
        m_service->addKnob(refusal);

        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->statusMessage(), message);
        QVERIFY(storedQueue().isEmpty());
        QCOMPARE(m_store->articles().size(), 1);
    }

    void theSampleLibrarySendsNothing()
    {
        m_store.reset();
        // Without a token and after startGuest() a save stays local: it still returns a record,
        // and the passed base 2 remains its revision, since no service counts it up.
        m_store = storeFor(QString());
        m_store->startGuest();
        const Article sample = m_store->articles().first();
        const QString block = sample.blocks.first().id;
        std::optional<ReadingProgress> saved;
        // Two saves in a row show that the second replaces the first in the snapshot: offset 9
        // comes last, and the article has one record.
        for (qint64 offset : {5, 9}) {
            saved = TaskWaiter::wait(m_store->saveProgress(sample, block, offset, false, 2));
            QVERIFY(saved);
        }
        QCOMPARE(saved->offset, 9);
        QCOMPARE(saved->revision, 2);
        QCOMPARE(m_store->progress().value(sample.id), *saved);
        const Snapshot stored = *m_store->cache()->get<Snapshot>(u"snapshot"_s);
        QCOMPARE(stored.progress.last(), *saved);
        QCOMPARE(std::count_if(stored.progress.cbegin(), stored.progress.cend(),
                     [&sample](const ReadingProgress &entry) { return entry.articleId == sample.id; }),
            1);
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(storedQueue().isEmpty());
    }

    // A write the service can never accept must not block every later save and pass; a failure that
    // may pass keeps it queued. So does a success whose record does not decode: it may have been cut
    // short (Qt 6.4 takes a broken chunk-size line for the end of the body), and the write goes
    // again under the same operation id.
    void refusalsForGoodAreDropped_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        const QString given = u"阅读进度未能同步，已放弃这次记录："_s;
        // With an error text in the body the notice quotes it; the next two rows carry none and
        // fall back to the status number.
        QTest::newRow("400 with text") << 400 << "{\"error\":\"阅读进度格式不正确\"}"_ba << true << true
                                       << given + u"阅读进度格式不正确"_s;
        QTest::newRow("404 without text") << 404 << QByteArray() << true << true << given + u"请求失败（HTTP 404）"_s;
        QTest::newRow("422") << 422 << "{}"_ba << true << true << given + u"请求失败（HTTP 422）"_s;
        QTest::newRow("200 not an answer")
            << 200 << "{\"ok\":true}"_ba << false << true << u"数据无法读取：缺少字段“progress”的值"_s;
        QTest::newRow("204 empty") << 204 << QByteArray() << false << true << u"数据无法读取：不是有效的 JSON"_s;
        // 401, 408, 429 and 500 say nothing against the write itself, so it stays queued for a
        // later try.
        QTest::newRow("401") << 401 << QByteArray() << false << true << u"请求失败（HTTP 401）"_s;
        QTest::newRow("408") << 408 << QByteArray() << false << true << u"请求失败（HTTP 408）"_s;
        QTest::newRow("429") << 429 << QByteArray() << false << true << u"请求失败（HTTP 429）"_s;
        QTest::newRow("500") << 500 << QByteArray() << false << true << u"请求失败（HTTP 500）"_s;
        QTest::newRow("304") << 304 << QByteArray() << false << true << QString();
        QTest::newRow("409 without its record") << 409 << "{}"_ba << false << true << QString();
    }

    void refusalsForGoodAreDropped()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dropped);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        FakeReadingService::Knob refusal = progressKnob(u"a1"_s);
        refusal.status = status;
        refusal.body = body;
        refusal.times = 1;
        m_service->addKnob(refusal);

        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(m_article, u"b2"_s, 4, true, 0)), std::nullopt);
        QCOMPARE(!m_store->statusMessage().isEmpty(), shown);
        // An empty text in the table leaves the wording open; that some message appears is checked
        // above.
        if (!message.isEmpty())
            QCOMPARE(m_store->statusMessage(), message);
        QCOMPARE(storedQueue().isEmpty(), dropped);
        // The write is marked finished, so a base is reported just as long as it is queued.
        QCOMPARE(m_store->pendingFinishBase(u"a1"_s).has_value(), !dropped);
        QCOMPARE(m_store->resolvedRevision(u"a1"_s), std::nullopt);
        QCOMPARE(m_store->sessionExpired(), status == 401);
        if (status == 401)
            return;

        // The next save goes through either way: a dropped write no longer stands in its way.
        const std::optional<ReadingProgress> next
            = TaskWaiter::wait(m_store->saveProgress(m_article, u"b1"_s, 6, false, 0));
        QVERIFY(next);
        QCOMPARE(next->blockId, u"b1"_s);
        QVERIFY(storedQueue().isEmpty());
        // Two PUTs in all, the refused one and this: in the rows where the write stayed queued,
        // the new save took its place instead of following it.
        QCOMPARE(puts().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestProgressQueue)
#include "tst_progressqueue.moc"
