/*
 * Checks how saving one article's personal layer changes the shown list, its signals, the search
 * revision and the cached snapshot. Before a test runs, init serves a two-article library, writes
 * the same library into the cache folder for that URL and token, and then builds the store, so the
 * rows are known without a refresh. A test calls savePersonal, shapes the service's answer with
 * knobs where it needs to, and compares three places: the list in memory, the snapshot on disk and
 * the requests the service recorded.
 */
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/Cache.h"
#include "Core/CoreFailure.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// One value serves the fixture, the cache key and the store, so the folder that init fills is the
// one the store opens.
const QString token = u"test-token"_s;

Article articleOf(const QString &id, std::optional<Personal> personal)
{
    return TestArticle(id).title(u"标题"_s).paragraphs({u"第一段"_s}).personal(personal);
}

// The two flags are archived and trashed, in that order; as neighbouring bools they can be swapped
// without the compiler noticing.
Personal layer(qint64 revision, const QString &note)
{
    return Personal {revision, u"读书"_s, false, false, note, {}};
}

// Runs the task to its end and returns the text of a CoreFailure. A task that does not throw gives
// the marker text, so a comparison with an expected message fails instead of passing by accident.
// Other exceptions are not caught here.
QString failureText(QCoro::Task<> &&task)
{
    try {
        TaskWaiter::wait(std::move(task));
    } catch (const CoreFailure &failure) {
        return failure.text();
    }
    return u"(no failure)"_s;
}
} // namespace

// Saving the personal layer against the fake reading service over real HTTP on 127.0.0.1.
class TestPersonalData : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {token};
    // These two refer to the fixture's own pointers and must be declared after it, as members are
    // initialised in declaration order. Assigning m_store here replaces the fixture's store.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // Two articles on both sides: "a1" with a layer at revision 2, "a2" without one.
    Snapshot m_library {1, {articleOf(u"a1"_s, layer(2, u"旧笔记"_s)), articleOf(u"a2"_s, std::nullopt)}, {}, {}};

    std::unique_ptr<LibraryStore> storeFor(const QString &withToken) const { return m_fixture.storeFor(withToken); }

    // Reads through the cache, so a test sees what was written and not the shown list. The
    // optional is dereferenced unchecked: a snapshot must exist, and the test that expects none
    // calls get itself.
    Snapshot cached() const { return *m_store->cache()->get<Snapshot>(u"snapshot"_s); }

    FakeReadingService::Knob personalKnob(const QByteArray &articleId) const
    {
        FakeReadingService::Knob knob;
        knob.method = "PUT";
        knob.path = "/v1/articles/" + articleId + "/personal";
        return knob;
    }

private slots:
    void init()
    {
        // Serving comes first because the cache folder's name is made from the service's URL.
        QVERIFY(m_fixture.serve(m_library));
        // The library as an earlier pass left it in this device's cache.
        {
            Cache cache(m_fixture.caches.path() + u'/' + LibrarySession::cacheKey(m_service->url(), token));
            cache.put(u"snapshot"_s, m_library);
        }
        m_store = storeFor(token);
        QCOMPARE(m_store->articles().size(), 2);
    }

    void cleanup() { m_fixture.stop(); }

    // One saved note is one changed row, announced by its id before the list's own notice.
    void theServicesLayerIsAdopted()
    {
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        QSignalSpy changes(m_store.get(), &LibraryStore::articleChanged);
        // Kept as a baseline, since a save must raise the number by exactly one, whatever it
        // starts from.
        const qint64 search = m_store->searchRevision();
        TaskWaiter::wait(
            m_store->savePersonal(layer(0, u"新笔记"_s), articleOf(u"a2"_s, std::nullopt), m_store->epoch()));

        const auto sent = m_service->requests("PUT", "/v1/articles/a2/personal");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value(u"versionId"_s).toString(), u"v1"_s);
        QCOMPARE(sent.first().json().value(u"note"_s).toString(), u"新笔记"_s);
        // Revision 0 goes out because a2 had no layer; the answer carries 1, which the store must
        // then show and cache.
        QCOMPARE(sent.first().json().value(u"revision"_s).toInteger(), 0);

        const Personal stored = layer(1, u"新笔记"_s);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toString(), u"a2"_s);
        QCOMPARE(wholeList.size(), 1);
        QCOMPARE(m_store->articles().at(1).personal, std::optional(stored));
        QCOMPARE(m_store->articles().at(0), m_library.articles.at(0));
        QCOMPARE(m_store->searchRevision(), search + 1);
        QCOMPARE(cached().articles.at(1).personal, std::optional(stored));
    }

    // An answer needs a higher revision to be adopted. Here 2 is shown and the knob answers 2 with
    // another note, so there is no signal, no new search revision and no cache change. The save
    // still ends without throwing.
    void anAnswerNoNewerThanTheShownLayerChangesNothing()
    {
        FakeReadingService::Knob same = personalKnob("a1");
        same.body = Json::encode(layer(2, u"服务的旧笔记"_s));
        m_service->addKnob(same);
        QSignalSpy changes(m_store.get(), &LibraryStore::articleChanged);
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        const qint64 search = m_store->searchRevision();
        TaskWaiter::wait(m_store->savePersonal(layer(2, u"新笔记"_s), m_library.articles.at(0), m_store->epoch()));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(wholeList.size(), 0);
        QCOMPARE(m_store->searchRevision(), search);
        QCOMPARE(m_store->articles().at(0).personal, std::optional(layer(2, u"旧笔记"_s)));
        QCOMPARE(cached().articles.at(0).personal, std::optional(layer(2, u"旧笔记"_s)));
    }

    void anArticleMissingFromTheCacheIsUpdatedOnScreenOnly()
    {
        // The disk holds an older library than the one shown, as after a failed write.
        m_store->cache()->put(u"snapshot"_s, Snapshot {1, {m_library.articles.at(0)}, {}, {}});
        // Makes the next change start from the snapshot just put on disk and not from the store's
        // own copy, which still has both articles.
        m_store->dropStoredSnapshotCopy();
        TaskWaiter::wait(
            m_store->savePersonal(layer(0, u"新笔记"_s), articleOf(u"a2"_s, std::nullopt), m_store->epoch()));
        QCOMPARE(m_store->articles().at(1).personal, std::optional(layer(1, u"新笔记"_s)));
        QCOMPARE(cached().articles.size(), 1);
    }

    // The reverse case: a3 is on the service and on disk but not in the shown list. The save is
    // sent, yet its answer enters neither the list nor the cache.
    void anArticleGoneFromTheListIsNotWrittenToTheCache()
    {
        const Article gone = articleOf(u"a3"_s, std::nullopt);
        m_service->library().putArticle(gone);
        Snapshot withGone = m_library;
        withGone.articles.append(gone);
        m_store->cache()->put(u"snapshot"_s, withGone);
        TaskWaiter::wait(m_store->savePersonal(layer(0, u"新笔记"_s), gone, m_store->epoch()));
        QCOMPARE(m_service->requests("PUT", "/v1/articles/a3/personal").size(), 1);
        QCOMPARE(cached().articles, withGone.articles);
        QCOMPARE(m_store->articles(), m_library.articles);
    }

    void aSwitchBeforeSavingIsRefused()
    {
        // Taken before the switch, because the epoch ties an edit to the library it began in.
        // Asking for it afterwards would give the new library's.
        const QUuid scope = m_store->epoch();
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        QCOMPARE(failureText(m_store->savePersonal(layer(2, u"新笔记"_s), m_library.articles.at(0), scope)),
            u"书库已切换"_s);
        QVERIFY(m_service->requests().isEmpty());
    }

    void aSwitchDuringTheSaveChangesNothing()
    {
        FakeReadingService::Knob held = personalKnob("a1");
        held.hold = true;
        m_service->addKnob(held);
        auto saving = m_store->savePersonal(layer(2, u"新笔记"_s), m_library.articles.at(0), m_store->epoch());
        // The switch may begin only when the request waits at the service; any earlier and the
        // save would be refused before sending, as in the test above.
        QTRY_COMPARE(m_service->heldCount(), 1);
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        // Read after the switch, which may change the number itself, so that only the late answer
        // is measured.
        const qint64 search = m_store->searchRevision();
        m_service->releaseAll();
        QCOMPARE(failureText(std::move(saving)), u"书库已切换"_s);
        QVERIFY(m_store->articles().isEmpty());
        QCOMPARE(m_store->searchRevision(), search);
        // The switched store no longer yields the seeded snapshot, and the late answer must not
        // put one there.
        QVERIFY(!m_store->cache()->get<Snapshot>(u"snapshot"_s));
    }

    // No service counts revisions for the sample library, so the store does: a save based on
    // revision 3 is kept as 4, without any request.
    void theSampleLibraryCountsItself()
    {
        // Assignment alone would build the new store while the old one was still alive.
        m_store.reset();
        m_store = storeFor(QString());
        m_store->startGuest();
        m_service->clearRequests();
        const Article sample = m_store->articles().first();
        const qint64 search = m_store->searchRevision();
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        QSignalSpy changes(m_store.get(), &LibraryStore::articleChanged);
        TaskWaiter::wait(m_store->savePersonal(layer(3, u"样文笔记"_s), sample, m_store->epoch()));
        QCOMPARE(m_store->articles().first().personal, std::optional(layer(4, u"样文笔记"_s)));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toString(), sample.id);
        QCOMPARE(wholeList.size(), 1);
        QCOMPARE(cached().articles.first().personal, std::optional(layer(4, u"样文笔记"_s)));
        QCOMPARE(m_store->searchRevision(), search + 1);
        QVERIFY(m_service->requests().isEmpty());

        QCOMPARE(failureText(m_store->savePersonal(layer(0, {}), articleOf(u"nowhere"_s, {}), m_store->epoch())),
            u"未找到样文"_s);
    }

    // A position acknowledged, or a pass bringing a changed article, while a note is saved: the
    // library written for either is encoded and written on other threads, and must never land over
    // the note, on disk or in the copy later changes build on; nor may the note's write take back
    // what the pass brought.
    void aNoteSavedDuringAnotherWriteStaysOnDisk_data()
    {
        QTest::addColumn<bool>("duringPass");
        QTest::newRow("a position") << false;
        QTest::newRow("a pass") << true;
    }

    void aNoteSavedDuringAnotherWriteStaysOnDisk()
    {
        QFETCH(bool, duringPass);
        // Remembered here, since each round destroys the store before it looks at the disk.
        const QString folder = m_store->cache()->root();
        // The order in which the threads finish varies, so a single round could pass by luck.
        for (int attempt = 1; attempt <= 200; ++attempt) {
            const Article article = m_store->articles().at(1);
            // Round 1 finds no layer and sends 0; the answer becomes revision 1, which round 2
            // reads from the rebuilt store and sends.
            const qint64 revision = article.personal ? article.personal->revision : 0;
            const QString note = u"笔记 "_s + QString::number(attempt);
            const QString title = u"标题 "_s + QString::number(attempt);
            // Only one of these is filled in a round. It is started before the note is saved and
            // waited for after it, which lets the writes overlap.
            std::optional<QCoro::Task<std::optional<ReadingProgress>>> position;
            std::optional<QCoro::Task<>> pass;
            if (duringPass) {
                // The pass changes a1 while the note goes to a2, so each write leaves its own mark
                // to look for on disk.
                Article changed = m_library.articles.at(0);
                changed.title = title;
                m_service->library().putArticle(changed);
                pass = m_store->refresh();
            } else {
                position = m_store->saveProgress(article, u"b1"_s, attempt, false, std::nullopt);
            }
            TaskWaiter::wait(m_store->savePersonal(layer(revision, note), article, m_store->epoch()));
            if (position)
                QVERIFY(TaskWaiter::wait(std::move(*position)));
            if (pass)
                TaskWaiter::wait(std::move(*pass));
            QCOMPARE(m_store->statusMessage(), QString());
            QCOMPARE(m_store->articles().at(1).personal->note, note);
            // Going away waits for the writes on their way.
            m_store.reset();
            const std::optional<Snapshot> onDisk = Cache(folder).get<Snapshot>(u"snapshot"_s);
            QVERIFY(onDisk);
            QVERIFY2(onDisk->articles.at(1).personal && onDisk->articles.at(1).personal->note == note,
                qPrintable(u"attempt %1"_s.arg(attempt)));
            if (duringPass)
                QCOMPARE(onDisk->articles.at(0).title, title);
            m_store = storeFor(token);
        }
    }

    // A stored sample that cannot be read is set aside: the sample is shown again and notes are kept.
    void aDamagedSampleStartsFromTheSample()
    {
        m_store.reset();
        const QString folder = m_fixture.caches.path() + u"/local-samples-v1"_s;
        // A plain string is readable cache content but not a Snapshot, so loading the library from
        // it fails.
        Cache(folder).put(u"snapshot"_s, u"不是书库"_s);
        m_store = storeFor(QString());
        m_store->startGuest();
        QVERIFY(!m_store->articles().isEmpty());
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的书库无法读取，原数据已另外保存"_s);

        const Article sample = m_store->articles().first();
        const qint64 revision = sample.personal ? sample.personal->revision : 0;
        TaskWaiter::wait(m_store->savePersonal(layer(revision, u"样文笔记"_s), sample, m_store->epoch()));
        QCOMPARE(m_store->articles().first().personal->note, u"样文笔记"_s);
        // Destroying the store waits for its writes, so the note is on disk before the folder is
        // read.
        m_store.reset();
        QCOMPARE(Cache(folder).get<Snapshot>(u"snapshot"_s)->articles.first().personal->note, u"样文笔记"_s);
        // The unreadable value lives on under a key of its own, where the saved note did not
        // overwrite it.
        QCOMPARE(Cache(folder).get<QString>(u"damaged:snapshot:1"_s), u"不是书库"_s);
    }

    void aServiceErrorIsThrownUnchanged()
    {
        FakeReadingService::Knob refusal = personalKnob("a1");
        refusal.status = 500;
        refusal.body = "{\"error\":\"服务暂时不可用\"}";
        m_service->addKnob(refusal);
        QCOMPARE(failureText(m_store->savePersonal(layer(2, u"新笔记"_s), m_library.articles.at(0), m_store->epoch())),
            u"服务暂时不可用"_s);
        QCOMPARE(m_store->articles(), m_library.articles);
    }

    // The conflict is reported only after a fresh pass brought the other device's layer, so the
    // reopened editor shows it.
    void aConflictIsReportedAfterTheSynchronisation_data()
    {
        QTest::addColumn<bool>("serviceChanged");
        QTest::newRow("the pass brings the other layer") << true;
        QTest::newRow("the pass has nothing to do") << false;
    }

    void aConflictIsReportedAfterTheSynchronisation()
    {
        QFETCH(bool, serviceChanged);
        Article theirs = m_library.articles.at(0);
        // With serviceChanged the service is at revision 3 and the edit at 2, so the fake refuses
        // by itself. Otherwise both are at 2 and a knob has to answer 409.
        if (serviceChanged) {
            theirs.personal = layer(3, u"另一台设备的笔记"_s);
            m_service->library().putArticle(theirs);
        } else {
            FakeReadingService::Knob conflict = personalKnob("a1");
            conflict.status = 409;
            conflict.body = "{\"error\":\"冲突\"}";
            m_service->addKnob(conflict);
        }
        FakeReadingService::Knob heldSync;
        heldSync.method = "GET";
        heldSync.path = "/v1/sync";
        heldSync.hold = true;
        // Only the first sync is held, which opens a moment between the refused save and the end
        // of the pass.
        heldSync.times = 1;
        m_service->addKnob(heldSync);

        bool finished = false;
        QString text;
        // The test must go on while the save is pending, so it cannot simply wait for it. The
        // lambda captures nothing: captures would die with the temporary closure, while parameters
        // live in the coroutine's frame. The two references need finished and text to outlive the
        // run.
        auto saving = [](LibraryStore *store, Article article, bool &done, QString &failure) -> QCoro::Task<> {
            try {
                Personal edited = layer(2, u"新笔记"_s);
                co_await store->savePersonal(std::move(edited), std::move(article), store->epoch());
            } catch (const CoreFailure &error) {
                failure = error.text();
            }
            done = true;
        }(m_store.get(), m_library.articles.at(0), finished, text);

        // The held request is the sync; the PUT has been answered by now, yet the save must not
        // have finished.
        QTRY_COMPARE(m_service->heldCount(), 1);
        QCOMPARE(m_service->requests("PUT", "/v1/articles/a1/personal").size(), 1);
        QVERIFY(!finished);
        m_service->releaseAll();
        QTRY_VERIFY(finished);
        QCOMPARE(text, u"另一台设备已更新资料。请复制未保存的笔记，关闭并重新打开后编辑。"_s);
        // theirs has revision 3 in one row and the unchanged revision 2 in the other, so one
        // comparison serves both.
        QCOMPARE(m_store->articles().at(0).personal, theirs.personal);
    }
};

QTEST_GUILESS_MAIN(TestPersonalData)
#include "tst_personaldata.moc"
