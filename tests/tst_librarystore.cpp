/*
 * Runs a LibraryStore through its life: starting up, signing in and out, changing the service,
 * opening the sample library and erasing a library. Two things are shared by the tests, a
 * temporary home folder and a fake keychain, and both are put back to empty before each test. Most
 * tests prepare settings, keychain items or a cache folder, start a store and then compare its
 * state with what is on disk. Which folder a store opens follows from the service address together
 * with the token or the account's library, so many checks work out that key and compare paths. A
 * cache is read when it is opened, so several tests switch to another token and back to make the
 * store read it again.
 */
#include "Accounts/SavedDeviceSession.h"
#include "FakeCredentialStore.h"
#include "Library/Cache.h"
#include "Core/CoreFailure.h"
#include "Library/AccountCalls.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Library/Pending.h"
#include "Library/ServicePaths.h"
#include "Share/ShareInbox.h"
#include "TaskWaiter.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Both ids derive from the library id, so accounts made for different libraries differ in the user
// as well.
BookAccount accountOf(const QString &libraryId)
{
    return BookAccount {u"user-"_s + libraryId, libraryId, u"reader@example.org"_s, false, std::nullopt};
}

// The path is asked for at each call because it follows XDG_DATA_HOME, which initTestCase sets
// only once the program is running.
QString libraryBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Pellory"_s;
}

// The JSON that the store expects in the keychain under "personal-library". Scope and account can
// be left out, as in a session that was saved with a token alone.
QByteArray savedSession(const QString &address, const QString &token, const std::optional<BookAccount> &account = {},
    const std::optional<QString> &scope = {})
{
    return Json::encode(SavedDeviceSession {address, token, account, scope, std::nullopt});
}
} // namespace

class TestLibraryStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // It outlives the stores, which only get a pointer to it. Its counters and its switches for
    // failing let a test see and steer what a store does with the keychain.
    FakeCredentialStore m_keychain;

    // The store is handed over once its start has finished, so tests can look at its state at
    // once. What is passed as environment takes the place of real environment variables; with
    // nothing passed, the store has to go by settings and keychain.
    std::unique_ptr<LibraryStore> started(LibraryStore::Environment environment = {})
    {
        auto store = std::make_unique<LibraryStore>(std::move(environment), &m_keychain);
        TaskWaiter::wait(store->start());
        return store;
    }

private slots:
    void initTestCase()
    {
        // Never the user's own data, even when run outside the test script.
        QVERIFY(m_home.isValid());
        // This has to come before the first use of QSettings, since Qt works out the folder for
        // settings once and then keeps it.
        qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(u"config"_s).toUtf8());
    }

    void init()
    {
        // Runs before each test function and again before each row of its data. Settings, keychain
        // and data folder are the three places where a store leaves something behind, and a
        // leftover in any one of them would change how the next store starts.
        QSettings().clear();
        m_keychain = FakeCredentialStore();
        QDir(m_home.filePath(u"data"_s)).removeRecursively();
    }

    void validServiceURL_data()
    {
        // Encrypted addresses may name any host, plain HTTP only the machine itself: another
        // machine in the private network is already too far. User names, passwords, queries and
        // fragments are refused even with HTTPS.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https any host") << u"https://reading.example.com"_s << true;
        QTest::newRow("https with port and path") << u"https://reading.example.com:8443/base"_s << true;
        QTest::newRow("http loopback with port") << u"http://127.0.0.1:4178"_s << true;
        QTest::newRow("http localhost") << u"http://localhost"_s << true;
        QTest::newRow("http ipv6 loopback") << u"http://[::1]:4178"_s << true;
        QTest::newRow("http other host") << u"http://reading.example.com"_s << false;
        QTest::newRow("http private address") << u"http://192.168.1.2:4178"_s << false;
        QTest::newRow("user name") << u"https://me@reading.example.com"_s << false;
        QTest::newRow("password") << u"https://me:pw@reading.example.com"_s << false;
        QTest::newRow("query") << u"https://reading.example.com/?a=1"_s << false;
        QTest::newRow("fragment") << u"https://reading.example.com/#top"_s << false;
        QTest::newRow("other scheme") << u"ftp://reading.example.com"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("no host") << u"https://"_s << false;
        QTest::newRow("not an address") << u"阅读服务"_s << false;
    }

    void validServiceURL()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(LibrarySession::validServiceURL(address), valid);
    }

    void cacheKeyAndPathSegments()
    {
        // SHA-256 of "a\nb", written as 64 lower-case hexadecimal digits.
        QCOMPARE(LibrarySession::cacheKey(u"a"_s, u"b"_s),
            u"7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78"_s);
        // The slash has to be encoded too, or an id that holds one would turn into two path
        // segments. Other characters are encoded as UTF-8 bytes, which is why the accented letter
        // becomes two.
        QCOMPARE(ServicePaths::segment(u"a/b c?d#é"_s), u"a%2Fb%20c%3Fd%23%C3%A9"_s);
    }

    void environmentOverrides()
    {
        // An address the settings form would refuse is still used when the environment names it.
        const auto store
            = started({{u"READING_SERVICE_URL"_s, u"http://reading.example.com"_s}, {u"READING_TOKEN"_s, u"pat-1"_s}});
        QCOMPARE(store->serviceURL(), u"http://reading.example.com"_s);
        QCOMPARE(store->token(), u"pat-1"_s);
        QVERIFY(!store->account());
        // The environment supplies the token, so the keychain is not even asked.
        QCOMPARE(m_keychain.reads, 0);
        QVERIFY(store->cache());
        // Without an account the folder is named after address and token together.
        QCOMPARE(store->cache()->root(),
            libraryBase() + u'/' + LibrarySession::cacheKey(u"http://reading.example.com"_s, u"pat-1"_s));
    }

    void restoresTheSavedSessionOfItsAddress()
    {
        // The address comes from the settings and the session from the keychain. They name the
        // same service here, so the session may be used.
        QSettings().setValue(u"readingService"_s, u"https://a.example"_s);
        const QString scope = LibrarySession::cacheKey(u"https://a.example"_s, u"library:L1"_s);
        m_keychain.items.insert(
            u"personal-library"_s, savedSession(u"https://a.example"_s, u"tok"_s, accountOf(u"L1"_s), scope));
        const auto store = started();
        QCOMPARE(store->serviceURL(), u"https://a.example"_s);
        QCOMPARE(store->token(), u"tok"_s);
        QCOMPARE(store->account(), std::optional(accountOf(u"L1"_s)));
        // The stored scope is taken over as it is and also names the folder, in place of a key
        // made from the token.
        QCOMPARE(store->cacheScope(), std::optional(scope));
        QCOMPARE(store->cache()->root(), libraryBase() + u'/' + scope);
    }

    void aStoredScopeMustBeAScope_data()
    {
        QTest::addColumn<bool>("fromKeychain");
        QTest::newRow("keychain") << true;
        QTest::newRow("user default") << false;
    }

    // Erasing a library deletes its folder recursively: "../x" must never become that folder.
    void aStoredScopeMustBeAScope()
    {
        QFETCH(bool, fromKeychain);
        const QString address = u"https://a.example"_s;
        QSettings().setValue(u"readingService"_s, address);
        if (fromKeychain) {
            // The session itself is good, only its scope is not. The store keeps the token, drops
            // the scope and falls back to the folder for address and token.
            m_keychain.items.insert(
                u"personal-library"_s, savedSession(address, u"tok"_s, accountOf(u"L1"_s), u"../x"_s));
            const auto store = started();
            QVERIFY(!store->cacheScope());
            QCOMPARE(store->cache()->root(), libraryBase() + u'/' + LibrarySession::cacheKey(address, u"tok"_s));
        } else {
            // The second way in: a scope remembered in the settings for this library, which the
            // store looks up when a session is installed without one.
            const QString libraryKey = LibrarySession::cacheKey(address, u"library:L1"_s);
            QSettings().setValue(u"readingCacheScope."_s + libraryKey, u"../x"_s);
            const auto store = started();
            TaskWaiter::wait(store->installSession(address, u"tok"_s, accountOf(u"L1"_s), std::nullopt));
            QCOMPARE(store->cacheScope(), std::optional(libraryKey));
            // The bad value is replaced in the settings, so it cannot come back at the next
            // sign-in.
            QCOMPARE(QSettings().value(u"readingCacheScope."_s + libraryKey).toString(), libraryKey);
        }
        QVERIFY(!QFileInfo::exists(libraryBase() + u"/../x"_s));
    }

    void accountLibrariesKeepTheirFolder()
    {
        const QString address = u"https://a.example"_s;
        const auto store = started({{u"READING_SERVICE_URL"_s, address}});
        TaskWaiter::wait(store->installSession(address, u"tok-1"_s, accountOf(u"L1"_s), std::nullopt));
        const QString first = store->cache()->root();
        // With an account the folder depends on the library, not on the token, which is what lets
        // it be found again with another token.
        QCOMPARE(first, libraryBase() + u'/' + LibrarySession::cacheKey(address, u"library:L1"_s));

        // Signing in again to the same library with another token finds the same folder.
        TaskWaiter::wait(store->installSession(address, u""_s, std::nullopt, std::nullopt));
        QCOMPARE(store->cache()->root(), libraryBase() + u'/' + LibrarySession::cacheKey(address, QString()));
        TaskWaiter::wait(store->installSession(address, u"tok-2"_s, accountOf(u"L1"_s), std::nullopt));
        QCOMPARE(store->cache()->root(), first);

        TaskWaiter::wait(store->installSession(address, u"tok-3"_s, accountOf(u"L2"_s), std::nullopt));
        QVERIFY(store->cache()->root() != first);

        // The keychain holds a single session, the one installed last, together with the scope
        // that the store is using.
        const SavedDeviceSession saved
            = Json::decode<SavedDeviceSession>(m_keychain.items.value(u"personal-library"_s));
        QCOMPARE(saved.token, u"tok-3"_s);
        QCOMPARE(saved.cacheScope, store->cacheScope());
        // Saved by the install, although this store got its address from the environment.
        QCOMPARE(QSettings().value(u"readingService"_s).toString(), address);
    }

    void cacheDirectoryLeavesKeychainAndDefaultsAlone()
    {
        // Declared before the store, so the folder is still there when the store and its cache are
        // destroyed.
        QTemporaryDir caches;
        const auto store
            = started({{u"READING_CACHE_DIR"_s, caches.path()}, {u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        // Signing in and out would normally write to the keychain, remove from it and change the
        // settings. With a cache directory of its own the store does none of this.
        TaskWaiter::wait(store->installSession(u"https://a.example"_s, u"tok"_s, accountOf(u"L1"_s), std::nullopt));
        TaskWaiter::wait(store->installSession(u"https://a.example"_s, QString(), std::nullopt, std::nullopt));
        // The sum is zero only if the store neither read, wrote nor removed an item.
        QCOMPARE(m_keychain.reads + m_keychain.writes + m_keychain.removes, 0);
        QVERIFY(QSettings().allKeys().isEmpty());
        QVERIFY(store->cache()->root().startsWith(caches.path()));
    }

    void relativeCacheDirectoryIsPrivate()
    {
        const auto store = started({{u"READING_CACHE_DIR"_s, u"quasten-test-relative"_s}});
        QVERIFY(store->cache());
        // A relative name is not taken from the working directory but placed in a folder under the
        // temporary path that carries the user's id, so two users do not share it.
        const QString base = QDir::tempPath() + u"/pellory-%1"_s.arg(getuid());
        QVERIFY(store->cache()->root().startsWith(base + u"/quasten-test-relative/"_s));
        // In QFile::Permissions each hexadecimal digit stands for one class of users, and the mask
        // 0x0077 picks group and others. Neither may have any right here, since the temporary path
        // is open to all.
        QCOMPARE(QFileInfo(base).permissions() & 0x0077, QFile::Permissions());
        // This folder lies outside the temporary home, so nothing else clears it away.
        QDir(base + u"/quasten-test-relative"_s).removeRecursively();
    }

    void configure_data()
    {
        // Every row starts from the same session: a.example, token "tok", an account and an Apple
        // user. An empty message means that the input was accepted.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("installedAddress");
        QTest::addColumn<QString>("installedToken");
        QTest::addColumn<bool>("keepsAccount");
        const QString invalid = u"请输入 HTTPS 服务地址。本机服务可使用 HTTP。"_s;
        // Blanks and the trailing slash are taken off. The token is still the one of the old
        // service, so it is not carried to the new address and the installed token is empty.
        QTest::newRow("trimmed loopback") << u"  http://127.0.0.1:4178/ \n"_s << u"tok"_s << QString()
                                          << u"http://127.0.0.1:4178"_s << QString() << false;
        // A refused address leaves everything as it was and only sets the message.
        QTest::newRow("invalid address") << u"http://reading.example.com"_s << u"tok"_s << invalid
                                         << u"https://a.example"_s << u"tok"_s << true;
        // A token that differs from the one in use was entered for the new service, so it goes
        // along with the new address. The account does not.
        QTest::newRow("new address and new token")
            << u"https://b.example"_s << u"pat"_s << QString() << u"https://b.example"_s << u"pat"_s << false;
        // Without its slash the address is the one in use, and the token is too, so there is
        // nothing to change and the account stays.
        QTest::newRow("same address and token")
            << u"https://a.example/"_s << u"tok"_s << QString() << u"https://a.example"_s << u"tok"_s << true;
        // A bare token says nothing of an account, so the account of the old token is dropped even
        // though the address is the same.
        QTest::newRow("same address, new token")
            << u"https://a.example"_s << u"pat"_s << QString() << u"https://a.example"_s << u"pat"_s << false;
    }

    void configure()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        QFETCH(QString, message);
        QFETCH(QString, installedAddress);
        QFETCH(QString, installedToken);
        QFETCH(bool, keepsAccount);
        const auto store = started({{u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        TaskWaiter::wait(store->installSession(u"https://a.example"_s, u"tok"_s, accountOf(u"L1"_s), u"apple-1"_s));
        // The epoch gets a new value when another cache is opened, so comparing it before and
        // after tells whether that happened.
        const QUuid epoch = store->epoch();

        TaskWaiter::wait(store->configure(address, token));
        QCOMPARE(store->statusMessage(), message);
        QCOMPARE(store->serviceURL(), installedAddress);
        QCOMPARE(store->token(), installedToken);
        QCOMPARE(store->account().has_value(), keepsAccount);
        // The Apple user goes and stays with the account.
        QCOMPARE(store->accounts().appleUser().has_value(), keepsAccount);
        // Only a real change of library reopens the cache.
        QCOMPARE(store->epoch() == epoch, keepsAccount);
    }

    void configureLeavesTheSampleLibrary()
    {
        const auto store = started({{u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        store->startGuest();
        QVERIFY(store->isGuest());
        // Taken after the sample library was opened, so the change seen below comes from configure
        // alone.
        const QUuid epoch = store->epoch();
        // Address and token are the ones the store had before the sample library. Comparing only
        // those two would see no change and leave the reader among the samples.
        TaskWaiter::wait(store->configure(u"https://a.example"_s, QString()));
        QVERIFY(!store->isGuest());
        QVERIFY(store->epoch() != epoch);
        QCOMPARE(
            store->cache()->root(), libraryBase() + u'/' + LibrarySession::cacheKey(u"https://a.example"_s, QString()));
    }

    void aFailedKeychainSaveChangesNothing()
    {
        const auto store = started({{u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        m_keychain.failWrites = true;
        // The install reports the failure to its caller and leaves token and account untouched, so
        // the store is never signed in with a session that the next start would not find.
        QVERIFY_THROWS_EXCEPTION(CoreFailure,
            TaskWaiter::wait(
                store->installSession(u"https://a.example"_s, u"tok"_s, accountOf(u"L1"_s), std::nullopt)));
        QCOMPARE(store->token(), QString());
        QVERIFY(!store->account());

        // The settings form goes through configure, which turns the same failure into a status
        // message in place of an exception.
        TaskWaiter::wait(store->configure(u"https://a.example"_s, u"tok"_s));
        QCOMPARE(store->statusMessage(), u"无法将访问令牌存入钥匙串"_s);
    }

    // A keychain that could not be read says nothing about the item in it: saving the settings
    // while signed out must not delete a session that may still be there.
    void anUnreadableKeychainIsNeverCleared()
    {
        // The item is there, but the store cannot read it and starts signed out, with a message to
        // say so.
        m_keychain.items.insert(u"personal-library"_s, savedSession(u"https://a.example"_s, u"tok"_s));
        m_keychain.failReads = true;
        QSettings().setValue(u"readingService"_s, u"https://a.example"_s);
        const auto store = started();
        QCOMPARE(store->token(), QString());
        QVERIFY(!store->statusMessage().isEmpty());

        // Saving an empty token normally removes the item from the keychain. Here that must not
        // happen, as the count of removals and the item itself show.
        TaskWaiter::wait(store->configure(u"https://a.example"_s, QString()));
        QCOMPARE(m_keychain.removes, 0);
        QVERIFY(m_keychain.items.contains(u"personal-library"_s));

        // Once a session was installed the keychain's content is known again.
        TaskWaiter::wait(store->installSession(u"https://a.example"_s, u"new"_s, std::nullopt, std::nullopt));
        // The install before it wrote the item, so from then on the store knows what it holds, and
        // signing out removes it as usual. Reading still fails at this point; the write alone
        // settles it.
        TaskWaiter::wait(store->installSession(u"https://a.example"_s, QString(), std::nullopt, std::nullopt));
        QVERIFY(!m_keychain.items.contains(u"personal-library"_s));
    }

    void installsNeverInterleave()
    {
        const auto store = started({{u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        // Both installs are under way before either is waited for, since a QCoro task starts
        // running when it is called. Waiting for the second first would show it if the first could
        // finish later and write over its token.
        auto first = store->installSession(u"https://a.example"_s, u"one"_s, accountOf(u"L1"_s), std::nullopt);
        auto second = store->installSession(u"https://a.example"_s, u"two"_s, accountOf(u"L2"_s), std::nullopt);
        TaskWaiter::wait(std::move(second));
        TaskWaiter::wait(std::move(first));
        QCOMPARE(store->token(), u"two"_s);
        // Store and keychain must agree. If the two installs mixed, the store could hold one token
        // and the keychain the other.
        QCOMPARE(Json::decode<SavedDeviceSession>(m_keychain.items.value(u"personal-library"_s)).token, u"two"_s);
    }

    // An entry that cannot be read is moved aside, where nothing writes over it, the user is told
    // once, and the library goes on without it; every other entry loads as it is.
    void aDamagedEntryIsSetAside_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("named");
        QTest::newRow("progress queue") << u"pending"_s << u"待同步的阅读进度"_s;
        QTest::newRow("capture queue") << u"captures"_s << u"待发送的链接"_s;
        QTest::newRow("library") << u"snapshot"_s << u"书库"_s;
    }

    void aDamagedEntryIsSetAside()
    {
        QFETCH(QString, key);
        QFETCH(QString, named);
        const QString address = u"https://a.example"_s;
        // The folder of the address with an empty token, which is the one that the store opens
        // when it starts signed out.
        const QString folder = libraryBase() + u'/' + LibrarySession::cacheKey(address, QString());
        const ReadingProgress queued {u"a1"_s, u"v1"_s, u"b2"_s, 4, true, u"2026-12-01T00:00:00Z"_s, 2};
        // Writes all three entries in good form and then puts a plain string over the one under
        // test. A string is neither a map nor a snapshot, so the entry cannot be read as what it
        // should be, but it can still be read back as a string at the end. The cache object ends
        // with the call.
        auto damage = [&](const QString &text) {
            Cache cache(folder);
            cache.put(u"pending"_s, QMap<QString, Pending> {{u"a1"_s, Pending {u"OP-P"_s, queued}}});
            cache.put(u"captures"_s, QMap<QString, QString> {{u"https://example.org/x"_s, u"OP-1"_s}});
            cache.put(u"snapshot"_s, Snapshot {7, {}, {}, {}});
            cache.put(key, text);
        };
        damage(u"第一次损坏"_s);
        const auto store = started({{u"READING_SERVICE_URL"_s, address}});
        QVERIFY(store->cache());
        QCOMPARE(store->statusMessage(), u"本机缓存中的%1无法读取，原数据已另外保存"_s.arg(named));
        // The row's own key decides what is missing. One link is queued unless the capture queue
        // was damaged, the finished progress keeps its base revision 2 unless the progress queue
        // was, and the revision is 7, or -1 when there is no library.
        QCOMPARE(store->queuedCount(), key == "captures"_L1 ? 0 : 1);
        QCOMPARE(store->pendingFinishBase(u"a1"_s), key == "pending"_L1 ? std::nullopt : std::optional<qint64>(2));
        QCOMPARE(store->revision(), key == "snapshot"_L1 ? -1 : 7);

        // Damaged once more, the entry is moved beside the first copy, which stays as it was.
        TaskWaiter::wait(store->installSession(address, u"x"_s, std::nullopt, std::nullopt));
        damage(u"第二次损坏"_s);
        TaskWaiter::wait(store->installSession(address, QString(), std::nullopt, std::nullopt));
        QCOMPARE(store->statusMessage(), u"本机缓存中的%1无法读取，原数据已另外保存"_s.arg(named));
        // Opened again with nothing damaged, nothing is said.
        TaskWaiter::wait(store->installSession(address, u"x"_s, std::nullopt, std::nullopt));
        TaskWaiter::wait(store->installSession(address, QString(), std::nullopt, std::nullopt));
        QCOMPARE(store->statusMessage(), QString());
        // The copies are numbered in the order in which they were set aside. Had the second one
        // taken the place of the first, the first damaged text would be gone.
        QCOMPARE(store->cache()->get<QString>(u"damaged:"_s + key + u":1"_s), u"第一次损坏"_s);
        QCOMPARE(store->cache()->get<QString>(u"damaged:"_s + key + u":2"_s), u"第二次损坏"_s);
    }

    void applyPublishesOneProgressPerArticle()
    {
        const QString address = u"https://a.example"_s;
        const QString folder = libraryBase() + u'/' + LibrarySession::cacheKey(address, QString());
        auto progress = [](const QString &block, qint64 revision) {
            return ReadingProgress {u"a1"_s, u"v1"_s, block, 0, false, u"2026-12-01T00:00:00Z"_s, revision};
        };
        {
            Cache cache(folder);
            // Three entries for one article with the revisions 1, 5 and 5. The highest revision
            // wins, and between equals the later entry, so the block expected below is "equal".
            Snapshot snapshot {7, {}, {}, {progress(u"low"_s, 1), progress(u"high"_s, 5), progress(u"equal"_s, 5)}};
            snapshot.progress.append(ReadingProgress {u"a2"_s, u"v1"_s, u"b"_s, 0, false, QString(), 3});
            cache.put(u"snapshot"_s, snapshot);
            // The queued progress has revision 2 and the snapshot's has 3. What the user did on
            // this device still wins, because it has not been sent yet.
            cache.put(u"pending"_s, QMap<QString, Pending> {{u"a2"_s, Pending {u"OP"_s, progress(u"queued"_s, 2)}}});
        }
        const auto store = started({{u"READING_SERVICE_URL"_s, address}});
        QCOMPARE(store->revision(), qint64(7));
        QCOMPARE(store->progress().value(u"a1"_s).blockId, u"equal"_s);
        QCOMPARE(store->progress().value(u"a2"_s).blockId, u"queued"_s);
    }

    void canonicalArticle()
    {
        const QString address = u"https://a.example"_s;
        const QString folder = libraryBase() + u'/' + LibrarySession::cacheKey(address, QString());
        const QString found = u"https://social.example/p/1"_s;
        // The other id of an article found at an address: the first 16 bytes of the SHA-256 of
        // that address, written as 32 hexadecimal digits.
        const QString alternative = QString::fromLatin1(
            QCryptographicHash::hash(found.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
        auto article = [&](const QString &id, bool discovered) {
            Article a;
            a.id = id;
            if (discovered)
                a.discoveries = QList<Discovery> {{u"https://elsewhere.example"_s, {}, {}}, {found, {}, {}}};
            return a;
        };
        {
            Cache cache(folder);
            // The article that really has this id comes last, behind two that were discovered at
            // the address. An exact id must win over a discovery wherever it stands in the list.
            cache.put(u"snapshot"_s,
                Snapshot {
                    1, {article(u"first"_s, true), article(u"second"_s, true), article(alternative, false)}, {}, {}});
        }
        const auto store = started({{u"READING_SERVICE_URL"_s, address}});
        QCOMPARE(store->canonicalArticle(alternative)->id, alternative);
        // Written past the store while it has the folder open, so the store does not know of it
        // until the two installs below make it read the folder again.
        Cache(folder).put(u"snapshot"_s, Snapshot {1, {article(u"first"_s, true), article(u"second"_s, true)}, {}, {}});
        TaskWaiter::wait(store->installSession(address, u"x"_s, std::nullopt, std::nullopt));
        TaskWaiter::wait(store->installSession(address, QString(), std::nullopt, std::nullopt));
        // Now no article has this id, and both remaining ones were discovered at the address: the
        // first in the library's order is taken.
        QCOMPARE(store->canonicalArticle(alternative)->id, u"first"_s);
        QCOMPARE(store->canonicalArticle(u"second"_s)->id, u"second"_s);
        QVERIFY(!store->canonicalArticle(u"nothing"_s));
    }

    void startGuestKeepsTheUsersState()
    {
        const auto store = started({{u"READING_SERVICE_URL"_s, u"https://a.example"_s}});
        store->startGuest();
        QVERIFY(store->isGuest());
        QVERIFY(!store->articles().isEmpty());
        // The sample library has one fixed folder that depends on neither address nor token, so it
        // is found again however the service is set up.
        QCOMPARE(store->cache()->root(), libraryBase() + u"/local-samples-v1"_s);

        // Change the stored sample as the user's reading would, then open it again.
        Snapshot changed = *store->cache()->get<Snapshot>(u"snapshot"_s);
        changed.articles.first().personal = Personal {9, u"收藏"_s, false, false, u"我的笔记"_s, {}};
        store->cache()->put(u"snapshot"_s, changed);
        // Leaves the sample library by way of the settings, so that the next startGuest has to
        // open the folder anew.
        TaskWaiter::wait(store->configure(u"https://a.example"_s, QString()));
        store->startGuest();
        // The samples are put in only when the folder has none. Writing them on every start would
        // wipe out the note.
        QCOMPARE(store->articles().first().personal->note, u"我的笔记"_s);

        TaskWaiter::wait(store->installSession(u"https://a.example"_s, u"tok"_s, std::nullopt, std::nullopt));
        // Someone who is signed in cannot switch to the samples: the call throws and the library
        // in use stays open.
        QVERIFY_THROWS_EXCEPTION(CoreFailure, store->startGuest());
        QVERIFY(!store->isGuest());
    }

    void eraseRemovesExactlyTheDeletedLibrary()
    {
        const QString address = u"https://a.example"_s;
        const auto store = started({{u"READING_SERVICE_URL"_s, address}});
        TaskWaiter::wait(store->installSession(address, u"tok"_s, accountOf(u"L1"_s), std::nullopt));
        // Folder and scope are noted down now, because after the erasing the store has another
        // folder and the scope may be gone.
        const QString deleted = store->cache()->root();
        const QString scope = *store->cacheScope();
        // A folder next to the library's own, which would vanish too if the erasing reached up to
        // the parent.
        const QString neighbour = libraryBase() + u"/keep-me"_s;
        QVERIFY(QDir().mkpath(neighbour));
        // There may be no shared inbox on the machine that runs the test, so its checks depend on
        // whether one was returned.
        std::optional<ShareInbox> inbox = ShareInbox::shared();
        QString inboxFolder;
        if (inbox) {
            // The inbox folder for this scope exists as soon as the session is installed. Checking
            // that first gives its absence after the erasing a meaning.
            inboxFolder = inbox->folder(scope);
            QVERIFY(QFileInfo(inboxFolder).isDir());
        }

        TaskWaiter::wait(store->eraseDeletedLibrary());
        QCOMPARE(store->token(), QString());
        QVERIFY(!QFileInfo::exists(deleted));
        QVERIFY(QFileInfo(neighbour).isDir());
        // The store is left usable: it has signed out and opened another folder, which exists on
        // disk.
        QVERIFY(QFileInfo(store->cache()->root()).isDir());
        if (inbox)
            QVERIFY(!QFileInfo::exists(inboxFolder));
        // Were the session left in the keychain, the next start would sign in again to a library
        // that has been deleted.
        QVERIFY(!m_keychain.items.contains(u"personal-library"_s));
    }
};

// A QCoreApplication is enough here: the stores need an event loop for their tasks, but no window.
QTEST_GUILESS_MAIN(TestLibraryStore)
#include "tst_librarystore.moc"
