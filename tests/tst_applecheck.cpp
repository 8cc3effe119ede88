/*
 * Pins down which platform answers about a stored Apple user end the session. Revoked, not found
 * and transferred sign out and post to /v1/auth/logout, unless the keychain refuses; the other
 * states and a failed query leave the session alone. A test calls signIn(), which starts a store,
 * installs a session and connects the fake provider, then sets the answer and waits for
 * checkAppleAuthorization(). The keychain and the provider are reused between tests and reset in
 * init(), while accounts, service and store are built anew.
 */
#include "Accounts/UnavailableAppleCredentialProvider.h"
#include "FakeAccounts.h"
#include "FakeAppleCredentialProvider.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "TaskWaiter.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets the optional be a column type in the data table of states().
Q_DECLARE_METATYPE(std::optional<AppleCredentialState>)

// The Apple ID check with a fake platform answer, against the fake reading service and an in-memory
// keychain.
class TestAppleCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // The store gets the address of this member and of the provider, so both are declared before
    // it and outlive it.
    FakeCredentialStore m_keychain;
    FakeAppleCredentialProvider m_apple;
    std::unique_ptr<FakeAccounts> m_accounts;
    std::unique_ptr<FakeReadingService> m_service;
    std::unique_ptr<LibraryStore> m_store;
    // The token of the latest signIn(), kept to recognise the session afterwards.
    QString m_token;

    // Signed in with a session that carries an Apple user (or none).
    void signIn(const std::optional<QString> &appleUser)
    {
        m_store = std::make_unique<LibraryStore>(
            LibraryStore::Environment {{u"READING_SERVICE_URL"_s, m_service->url()}}, &m_keychain);
        TaskWaiter::wait(m_store->start());
        const FakeAccounts::User user = m_accounts->addUser(u"reader@example.org"_s, u"pass-word-1"_s);
        // The token is issued by the fake accounts, so that isRevoked() can later tell whether the
        // logout reached them.
        m_token = m_accounts->issueToken(user.userId);
        const BookAccount account {user.userId, user.libraryId, user.email, true, std::nullopt};
        TaskWaiter::wait(m_store->installSession(m_service->url(), m_token, account, appleUser));
        // Connected last, so nothing during start or sign-in can add an entry to the provider's
        // list of questions.
        m_store->accounts().setAppleCredentialProvider(&m_apple);
    }

    // A failed check returns from this helper only; the calling test is marked as failed but runs
    // on.
    void verifySignedIn()
    {
        QCOMPARE(m_store->token(), m_token);
        QVERIFY(m_store->account());
        QVERIFY(!m_store->sessionExpired());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Both variables must be set before init() first touches QSettings, whose clear() is meant
        // for the temporary folder.
        qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(u"config"_s).toUtf8());
    }

    void init()
    {
        QSettings().clear();
        // Assigning a fresh object keeps the address and drops the failure flags that a test may
        // have set.
        m_keychain = FakeCredentialStore();
        m_apple.state = AppleCredentialState::Authorized;
        m_apple.hold = false;
        m_apple.asked.clear();
        m_accounts = std::make_unique<FakeAccounts>();
        m_service = std::make_unique<FakeReadingService>(QString());
        m_service->setAccounts(m_accounts.get());
        QVERIFY(m_service->listen());
    }

    void cleanup()
    {
        // The store goes first, as it talks to the service; the service goes before the accounts
        // it points to.
        m_store.reset();
        m_service.reset();
        m_accounts.reset();
    }

    void states_data()
    {
        QTest::addColumn<std::optional<AppleCredentialState>>("state");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("authorized") << std::optional(AppleCredentialState::Authorized) << false;
        QTest::newRow("a later state") << std::optional(AppleCredentialState::Other) << false;
        // An empty optional means the platform gave no answer, which is no reason to sign out.
        QTest::newRow("the platform failed") << std::optional<AppleCredentialState>() << false;
        QTest::newRow("revoked") << std::optional(AppleCredentialState::Revoked) << true;
        QTest::newRow("not found") << std::optional(AppleCredentialState::NotFound) << true;
        QTest::newRow("transferred") << std::optional(AppleCredentialState::Transferred) << true;
    }

    void states()
    {
        QFETCH(std::optional<AppleCredentialState>, state);
        QFETCH(bool, signsOut);
        signIn(u"apple-001"_s);
        m_apple.state = state;
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        QCOMPARE(m_apple.asked, QStringList {u"apple-001"_s});
        const auto logouts = m_service->requests("POST", "/v1/auth/logout");
        if (!signsOut) {
            verifySignedIn();
            QCOMPARE(m_store->accounts().appleUser(), std::optional(u"apple-001"_s));
            QVERIFY(logouts.isEmpty());
            return;
        }
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(!m_store->account());
        QVERIFY(!m_store->accounts().appleUser());
        // A sign-out after a revocation is complete, so the session must not also count as
        // expired.
        QVERIFY(!m_store->sessionExpired());
        QCOMPARE(logouts.size(), 1);
        // The logout must carry the token of the ended session, although the store no longer holds
        // it.
        QCOMPARE(logouts.first().header("Authorization"), "Bearer " + m_token.toUtf8());
        QVERIFY(m_accounts->isRevoked(m_token));
        // The next check has no Apple user left to ask about.
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        QCOMPARE(m_apple.asked.size(), 1);
    }

    void withoutAnAppleUserNothingIsAsked()
    {
        signIn(std::nullopt);
        // This answer would end the session if the platform were asked, so the test cannot pass by
        // a harmless state.
        m_apple.state = AppleCredentialState::Revoked;
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        QVERIFY(m_apple.asked.isEmpty());
        verifySignedIn();
    }

    void aKeychainThatRefusesTheSignOut()
    {
        signIn(u"apple-001"_s);
        m_apple.state = AppleCredentialState::Revoked;
        // With both flags set, the saved session can be neither removed nor overwritten.
        m_keychain.failRemoves = true;
        m_keychain.failWrites = true;
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        // Not signed out, so the session counts as expired instead; nothing was sent.
        QCOMPARE(m_store->token(), m_token);
        QVERIFY(m_store->sessionExpired());
        QVERIFY(m_service->requests("POST", "/v1/auth/logout").isEmpty());
    }

    void anUnconfirmedRevocationStillSignsOut()
    {
        signIn(u"apple-001"_s);
        m_apple.state = AppleCredentialState::Revoked;
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/logout";
        // The service fails the logout, yet the local sign-out must not depend on its
        // confirmation.
        knob.status = 500;
        m_service->addKnob(knob);
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(!m_store->sessionExpired());
    }

    void aLibrarySwitchWhileAsking()
    {
        signIn(u"apple-001"_s);
        m_apple.state = AppleCredentialState::Revoked;
        m_apple.hold = true;
        // The spy has to exist before the check starts: the question is asked during the call
        // itself, so the count is 1 without waiting.
        QSignalSpy asked(&m_apple, &FakeAppleCredentialProvider::askedHeld);
        auto check = m_store->accounts().checkAppleAuthorization();
        QCOMPARE(asked.size(), 1);
        const BookAccount other {u"u2"_s, u"l2"_s, std::nullopt, false, std::nullopt};
        // The session is replaced while the answer about "apple-001" is pending. The late
        // "revoked" must not end the session of "u2", which has no Apple user.
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, other, std::nullopt));
        m_apple.release();
        TaskWaiter::wait(std::move(check));
        QCOMPARE(m_store->token(), u"other-token"_s);
        QVERIFY(m_service->requests("POST", "/v1/auth/logout").isEmpty());
    }

    void onLinuxNothingIsChecked()
    {
        signIn(u"apple-001"_s);
        UnavailableAppleCredentialProvider platform;
        m_store->accounts().setAppleCredentialProvider(&platform);
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        // Removes the pointer before the local provider goes out of scope, and covers the case of
        // no provider at all.
        m_store->accounts().setAppleCredentialProvider(nullptr);
        TaskWaiter::wait(m_store->accounts().checkAppleAuthorization());
        verifySignedIn();
        QVERIFY(m_service->requests("POST", "/v1/auth/logout").isEmpty());
    }
};

QTEST_MAIN(TestAppleCheck)
#include "tst_applecheck.moc"
