/*
 * Drives the account calls of a LibraryStore and checks three sides of them: the request the
 * service recorded, how the call ended, and the token, account and epoch left in the store. init
 * builds fresh accounts, a service, one user and a signed-in store before each test function and
 * data row, and cleanup takes them down. A Knob on a path makes the service give a forced status,
 * body or redirect, or hold its answer back. Calls are coroutines, run to their end by
 * TaskWaiter::wait, which rethrows what they throw. Tests that need another address or token start
 * a store of their own through storeFor.
 */
#include "Accounts/SessionError.h"
#include "FakeAccounts.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/DecodingError.h"
#include "Core/TransportFailure.h"
#include "Library/AccountCalls.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// How a call ended, by what statuses catches: nothing, CoreFailure, SessionError or DecodingError,
// in this order.
enum class Outcome { Done, Failure, Session, Decoding };
const QString email = u"reader@example.org"_s;
const QString password = u"pass-word-1"_s;
// The text of the CoreFailure that logoutDevice throws when it signed out here without a
// confirmation from the service. The rows of logout and the closed port test share it.
const QString notConfirmed = u"本机已退出。服务端未确认撤销，会话到期后将自动失效。"_s;
} // namespace
Q_DECLARE_METATYPE(Outcome)

// The account calls against the fake reading service over real HTTP on 127.0.0.1.
class TestAccountCalls : public QObject
{
    Q_OBJECT

    // The accounts outlive the service that serves them.
    std::unique_ptr<FakeAccounts> m_accounts;
    // The service itself takes no token: the accounts issue them.
    StoreFixture m_fixture {QString()};
    // References to the fixture's own pointers, not to what they point at, so they follow when
    // serve and storeFor fill them in init. They have to be declared after m_fixture, which must
    // exist when they are bound.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    FakeAccounts::User m_user;
    QString m_token;

    // A second store beside m_store, with its own address and token but the fixture's caches
    // folder and keychain. An empty token gives a store that is not signed in.
    std::unique_ptr<LibraryStore> storeFor(const QString &address, const QString &token)
    {
        return startedStore(address, token, m_fixture.caches.path(), &m_fixture.keychain);
    }

    // Runs one account call by name, whatever it ends with.
    void call(LibraryStore &store, const QString &name)
    {
        // Errors are swallowed because wire looks at the request, which has been recorded by then,
        // and not at the outcome. Some of these calls may well be refused, such as registering
        // with a code that was never mailed.
        try {
            if (name == "options"_L1)
                TaskWaiter::wait(store.accounts().loginOptions());
            else if (name == "me"_L1)
                TaskWaiter::wait(store.accounts().loadAccount());
            else if (name == "login"_L1)
                TaskWaiter::wait(store.accounts().loginWithEmail(email, password));
            else if (name == "register"_L1)
                TaskWaiter::wait(
                    store.accounts().registerAccount(u"new@example.org"_s, u"another-pass"_s, u"INV-1"_s, u"123456"_s));
            else if (name == "code for registering"_L1)
                TaskWaiter::wait(store.accounts().sendEmailCode(u"new@example.org"_s, u"INV-1"_s, false));
            else if (name == "code for a reset"_L1)
                TaskWaiter::wait(store.accounts().sendEmailCode(email, u"INV-1"_s, true));
            else if (name == "reset"_L1)
                TaskWaiter::wait(store.accounts().resetPassword(email, u"new-pass-word"_s, u"654321"_s));
            else if (name == "read preference"_L1)
                TaskWaiter::wait(store.accounts().modelPreference(std::nullopt));
            else if (name == "enable"_L1)
                TaskWaiter::wait(store.accounts().modelPreference(true));
            else if (name == "disable"_L1)
                TaskWaiter::wait(store.accounts().modelPreference(false));
            else if (name == "delete"_L1)
                TaskWaiter::wait(store.accounts().deleteAccount());
            else if (name == "logout"_L1)
                TaskWaiter::wait(store.accounts().logoutDevice());
            else
                QFAIL("unknown call");
        } catch (const std::exception &) {
        }
    }

    template<class Error>
    static QString textOf(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const Error &error) {
            return error.text();
        }
        return u"(no error)"_s;
    }

private slots:
    void init()
    {
        // The service gets a plain pointer to the accounts, so they are made first. serve fills
        // m_service, so setAccounts has to follow it.
        m_accounts = std::make_unique<FakeAccounts>();
        QVERIFY(m_fixture.serve({}));
        m_service->setAccounts(m_accounts.get());
        m_user = m_accounts->addUser(email, password);
        // The user and the token are made in the accounts directly and not through a login call.
        // That leaves the service's record of requests empty, and wire can count on finding
        // exactly one.
        m_token = m_accounts->issueToken(m_user.userId);
        m_store = m_fixture.storeFor(m_token);
    }

    void cleanup()
    {
        // The service goes first, since it still points at the accounts.
        m_fixture.stop();
        m_accounts.reset();
    }

    // One row per account call: the name that call() understands, then the request it has to send.
    // The calls that act for a signed-in user are marked authorized; signing in, registering, mail
    // codes, a password reset and the options go without the token.
    void wire_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QJsonObject>("body"); // empty: no body and no Content-Type
        const QJsonObject none;
        QTest::newRow("options") << u"options"_s << "GET"_ba
                                 << "/v1/auth/options"_ba << false << none;
        QTest::newRow("me") << u"me"_s << "GET"_ba
                            << "/v1/auth/me"_ba << true << none;
        QTest::newRow("login") << u"login"_s << "POST"_ba
                               << "/v1/auth/login"_ba << false
                               << QJsonObject {
                                      {u"email"_s, email}, {u"password"_s, password}, {u"deviceName"_s, u"Mac"_s}};
        QTest::newRow("register") << u"register"_s << "POST"_ba
                                  << "/v1/auth/register"_ba << false
                                  << QJsonObject {{u"email"_s, u"new@example.org"_s},
                                         {u"password"_s, u"another-pass"_s}, {u"invite"_s, u"INV-1"_s},
                                         {u"code"_s, u"123456"_s}, {u"deviceName"_s, u"Mac"_s}};
        QTest::newRow("code for registering") << u"code for registering"_s << "POST"_ba
                                              << "/v1/auth/email-code"_ba << false
                                              << QJsonObject {{u"email"_s, u"new@example.org"_s},
                                                     {u"purpose"_s, u"register"_s}, {u"invite"_s, u"INV-1"_s}};
        // call() does pass "INV-1" here, yet the expected body has an empty invite: the argument
        // is dropped for a reset, while the key itself stays.
        QTest::newRow("code for a reset sends no invite")
            << u"code for a reset"_s << "POST"_ba
            << "/v1/auth/email-code"_ba << false
            << QJsonObject {{u"email"_s, email}, {u"purpose"_s, u"reset"_s}, {u"invite"_s, QString()}};
        QTest::newRow("reset") << u"reset"_s << "POST"_ba
                               << "/v1/auth/reset-password"_ba << false
                               << QJsonObject {{u"email"_s, email}, {u"password"_s, u"new-pass-word"_s},
                                      {u"code"_s, u"654321"_s}};
        QTest::newRow("read preference") << u"read preference"_s << "GET"_ba
                                         << "/v1/auth/ai"_ba << true << none;
        // The flag travels as the text "true", not as a JSON boolean; comparing the objects tells
        // the two apart.
        QTest::newRow("enable") << u"enable"_s << "POST"_ba
                                << "/v1/auth/ai"_ba << true << QJsonObject {{u"enabled"_s, u"true"_s}};
        QTest::newRow("disable") << u"disable"_s << "POST"_ba
                                 << "/v1/auth/ai"_ba << true << QJsonObject {{u"enabled"_s, u"false"_s}};
        // Deleting carries a fixed confirmation phrase that the caller of deleteAccount does not
        // supply.
        QTest::newRow("delete") << u"delete"_s << "POST"_ba
                                << "/v1/auth/delete"_ba << true << QJsonObject {{u"confirm"_s, u"删除书库"_s}};
        // A POST without a body, so wire also expects no Content-Type for it.
        QTest::newRow("logout") << u"logout"_s << "POST"_ba
                                << "/v1/auth/logout"_ba << true << none;
    }

    void wire()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(bool, authorized);
        QFETCH(QJsonObject, body);

        call(*m_store, name);
        // Exactly one request: a retry, or a reload after the call, would show up here as a second
        // one.
        QCOMPARE(m_service->requests().size(), 1);
        const FakeReadingService::Request sent = m_service->requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        // Checked in both directions, so a token sent along with a login or an options request
        // fails the row, although the store of this test does have one.
        QCOMPARE(sent.hasHeader("Authorization"), authorized);
        if (authorized)
            QCOMPARE(sent.header("Authorization"), "Bearer " + m_token.toUtf8());
        if (body.isEmpty()) {
            QVERIFY(sent.body.isEmpty());
            QVERIFY(!sent.hasHeader("Content-Type"));
        } else {
            QCOMPARE(sent.header("Content-Type"), "application/json"_ba);
            const QJsonDocument document = QJsonDocument::fromJson(sent.body);
            QVERIFY(document.isObject());
            // Exactly these keys, every value a text.
            QCOMPARE(document.object(), body);
        }
    }

    // Each row forces one status and body on a path and names the expected end. The text counts
    // for Session and Failure alone; the last column tells whether the store must regard its
    // session as expired.
    void statuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expired");
        const QByteArray said = "{\"error\":\"服务这样说\"}";
        // Takes the place of the service's own words when the reply has no "error" that is a text.
        // The status is part of it, so the 401 rows with an empty body expect the same sentence
        // with 401.
        const QString fixed500 = u"账号请求失败（HTTP 500）"_s;
        // A 403 gives this text whatever the body says, and as a CoreFailure rather than a
        // SessionError. One row sends a readable error and the other HTML, and both expect the
        // same.
        const QString denied = u"书库服务拒绝了访问，请检查当前网络是否已获准。"_s;
        // Empty bodies are fine for calls that read nothing from the reply. The third row sends
        // the same empty 200 to a call that does read one, and there it is a decoding error.
        QTest::newRow("200 empty") << u"code for registering"_s << "/v1/auth/email-code"_ba << 200 << QByteArray()
                                   << Outcome::Done << QString() << false;
        QTest::newRow("204 empty") << u"reset"_s << "/v1/auth/reset-password"_ba << 204 << QByteArray() << Outcome::Done
                                   << QString() << false;
        QTest::newRow("200 empty where a reply is read") << u"read preference"_s << "/v1/auth/ai"_ba << 200
                                                         << QByteArray() << Outcome::Decoding << QString() << false;
        QTest::newRow("403 with text") << u"login"_s << "/v1/auth/login"_ba << 403 << said << Outcome::Failure << denied
                                       << false;
        QTest::newRow("403 not JSON") << u"me"_s << "/v1/auth/me"_ba << 403 << "<html>"_ba << Outcome::Failure << denied
                                      << false;
        QTest::newRow("500 with text") << u"login"_s << "/v1/auth/login"_ba << 500 << said << Outcome::Session
                                       << u"服务这样说"_s << false;
        // An empty text is still a text: it is taken as it is, and the sentence with the status
        // does not replace it.
        QTest::newRow("500 empty error text") << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":\"\"}"_ba
                                              << Outcome::Session << QString() << false;
        // From here on "error" is there but is a number, null, an object, an array or a flag. None
        // of them is turned into text; all lead to the fixed sentence.
        QTest::newRow("500 error number")
            << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":5}"_ba << Outcome::Session << fixed500 << false;
        QTest::newRow("500 error null") << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":null}"_ba
                                        << Outcome::Session << fixed500 << false;
        QTest::newRow("500 error object") << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":{\"a\":\"b\"}}"_ba
                                          << Outcome::Session << fixed500 << false;
        QTest::newRow("500 error array") << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":[\"x\"]}"_ba
                                         << Outcome::Session << fixed500 << false;
        QTest::newRow("500 error flag") << u"login"_s << "/v1/auth/login"_ba << 500 << "{\"error\":true}"_ba
                                        << Outcome::Session << fixed500 << false;
        // The body is valid JSON but an array, so it has no "error" key to look up, although the
        // word occurs in it.
        QTest::newRow("500 body array") << u"login"_s << "/v1/auth/login"_ba << 500 << "[\"error\"]"_ba
                                        << Outcome::Session << fixed500 << false;
        QTest::newRow("500 not JSON") << u"login"_s << "/v1/auth/login"_ba << 500 << "<html>"_ba << Outcome::Session
                                      << fixed500 << false;
        QTest::newRow("500 empty") << u"login"_s << "/v1/auth/login"_ba << 500 << QByteArray() << Outcome::Session
                                   << fixed500 << false;
        // Of the 401 rows this is the one that expires the session. The same status on the model
        // preference, on deleting or on login is reported as an error and leaves sessionExpired()
        // false.
        QTest::newRow("401 on me expires the session")
            << u"me"_s << "/v1/auth/me"_ba << 401 << said << Outcome::Session << u"服务这样说"_s << true;
        QTest::newRow("401 on ai") << u"read preference"_s << "/v1/auth/ai"_ba << 401 << said << Outcome::Session
                                   << u"服务这样说"_s << false;
        QTest::newRow("401 on delete") << u"delete"_s << "/v1/auth/delete"_ba << 401 << QByteArray() << Outcome::Session
                                       << u"账号请求失败（HTTP 401）"_s << false;
        QTest::newRow("401 on login") << u"login"_s << "/v1/auth/login"_ba << 401 << QByteArray() << Outcome::Session
                                      << u"账号请求失败（HTTP 401）"_s << false;
        QTest::newRow("options 500") << u"options"_s << "/v1/auth/options"_ba << 500 << said << Outcome::Session
                                     << u"服务这样说"_s << false;
        // A successful status with a JSON object that lacks the other fields: the options are not
        // filled up with defaults but fail to decode.
        QTest::newRow("options not decodable") << u"options"_s << "/v1/auth/options"_ba << 200
                                               << "{\"microsoft\":true}"_ba << Outcome::Decoding << QString() << false;
    }

    // Forces the row's answer, runs the call and sorts the exception into an Outcome. For "500
    // with text" on login, a SessionError is caught, `said` becomes the service's words and
    // sessionStatus 500, and all three are compared with the row.
    void statuses()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, text);
        QFETCH(bool, expired);

        FakeReadingService::Knob knob;
        knob.path = path;
        knob.status = status;
        knob.body = body;
        m_service->addKnob(knob);
        // Kept to show at the end that the store's token is the same after the call as before it.
        const QString tokenBefore = m_token;

        Outcome ended = Outcome::Done;
        QString said;
        int sessionStatus = 0;
        try {
            // Its own list of calls, because call() would swallow the exceptions this test is
            // about. A name without a branch here sends nothing and ends as Done, so a row with a
            // new name needs its branch as well.
            if (name == "options"_L1)
                TaskWaiter::wait(m_store->accounts().loginOptions());
            else if (name == "me"_L1)
                TaskWaiter::wait(m_store->accounts().loadAccount());
            else if (name == "login"_L1)
                TaskWaiter::wait(m_store->accounts().loginWithEmail(email, password));
            else if (name == "code for registering"_L1)
                TaskWaiter::wait(m_store->accounts().sendEmailCode(email, QString(), false));
            else if (name == "reset"_L1)
                TaskWaiter::wait(m_store->accounts().resetPassword(email, password, u"1"_s));
            else if (name == "read preference"_L1)
                TaskWaiter::wait(m_store->accounts().modelPreference(std::nullopt));
            else if (name == "delete"_L1)
                TaskWaiter::wait(m_store->accounts().deleteAccount());
        } catch (const SessionError &error) {
            ended = Outcome::Session;
            said = error.text();
            sessionStatus = error.status();
            // There has to be a description even where the text is empty, as in the row "500 empty
            // error text".
            QVERIFY(error.errorDescription());
        } catch (const DecodingError &) {
            ended = Outcome::Decoding;
        } catch (const CoreFailure &error) {
            ended = Outcome::Failure;
            said = error.text();
        }
        QCOMPARE(ended, outcome);
        // Rows that end as Done or Decoding leave the text column empty, and nothing is compared
        // for them.
        if (outcome == Outcome::Session || outcome == Outcome::Failure)
            QCOMPARE(said, text);
        // A SessionError carries the HTTP status unchanged, so callers can tell a 401 from a 500.
        if (outcome == Outcome::Session)
            QCOMPARE(sessionStatus, status);
        QCOMPARE(m_store->sessionExpired(), expired);
        // A failed call leaves the session as it was.
        QCOMPARE(m_store->token(), tokenBefore);
    }

    // The target is a second service that really listens and would record a visit. Its empty
    // record proves that the login, with the password in its body, was not sent on to another
    // address.
    void aRedirectIsNeverFollowed()
    {
        FakeReadingService elsewhere;
        QVERIFY(elsewhere.listen());
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/login";
        knob.redirect = (elsewhere.url() + u"/v1/auth/login"_s).toUtf8();
        m_service->addKnob(knob);
        try {
            TaskWaiter::wait(m_store->accounts().loginWithEmail(email, password));
            QFAIL("a redirect is no success");
        } catch (const SessionError &error) {
            // The 302 itself is the result: it is treated like other unsuccessful statuses, and
            // with no readable error the fixed sentence is used.
            QCOMPARE(error.status(), 302);
            QCOMPARE(error.text(), u"账号请求失败（HTTP 302）"_s);
        }
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(m_store->token(), m_token);
    }

    void optionsFallBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("401") << 401;
    }

    // A 404 or 401 for the options is no error to the caller: loginOptions returns a fixed set
    // with registration closed. The row "options 500" in statuses shows the other side, where the
    // call throws.
    void optionsFallBack()
    {
        QFETCH(int, status);
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/options";
        knob.status = status;
        m_service->addKnob(knob);
        const LoginOptions options = TaskWaiter::wait(m_store->accounts().loginOptions());
        // Not the hosted service: no Microsoft sign-in assumed.
        QCOMPARE(options, (LoginOptions {u"closed"_s, false, false, QString(), true, std::nullopt}));
        // The hosted service is the one address that offers it (the same rule, for the built-in address).
        QCOMPARE(AccountCalls::fallbackOptions(LibrarySession::builtInServiceURL()),
            (LoginOptions {u"closed"_s, true, false, QString(), true, std::nullopt}));
        // The address is compared as it is written: one slash more at the end and it no longer
        // counts as the hosted service.
        QCOMPARE(AccountCalls::fallbackOptions(LibrarySession::builtInServiceURL() + u"/"_s).microsoft, false);
    }

    // No Knob here, so the values come from the fake service's own reply and differ from the
    // fall-back ones: registration is open and a provider is named.
    void optionsAreRead()
    {
        const LoginOptions options = TaskWaiter::wait(m_store->accounts().loginOptions());
        QCOMPARE(options.registration, u"open"_s);
        QVERIFY(options.microsoft);
        QCOMPARE(options.provider, u"示例模型"_s);
        QCOMPARE(options.emailVerification, std::optional(true));
        QVERIFY(!options.legacy);
    }

    // No connection is a transport failure, never a CoreFailure, whose text the panel would show
    // in place of its own "无法连接书库，请检查网络".
    void aClosedPortFails()
    {
        // Listening for a moment finds a port that was free, and closing it leaves nobody there. A
        // connection to it is refused at once, with no waiting for a timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto store = storeFor(u"http://127.0.0.1:%1"_s.arg(port), m_token);
        QCOMPARE(
            textOf<TransportFailure>([&] { TaskWaiter::wait(store->accounts().loginOptions()); }), u"无法连接澜筑服务：连接被拒绝"_s);
    }

    // Plain http is accepted for the local fake service but not for another host, a query makes
    // even an https address invalid, and an empty one counts as not set.
    void anInvalidAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("http of another host") << u"http://reading.example.com"_s;
        QTest::newRow("with a query") << u"https://reading.example.com/?a=b"_s;
        QTest::newRow("empty") << QString();
    }

    void anInvalidAddressSendsNothing()
    {
        QFETCH(QString, address);
        // The token is a good one, so the address is all there is to object to. Login needs no
        // token and loadAccount does, and both have to end with the same message.
        const auto store = storeFor(address, m_token);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().loginWithEmail(email, password)); }),
            u"请先保存有效的服务地址。"_s);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().loadAccount()); }), u"请先保存有效的服务地址。"_s);
    }

    // The three calls that need a token fail before a request is made, which the empty record
    // shows. loginOptions on the same store then goes through, without an Authorization header.
    void aTokenIsNeededOnlyWhereSent()
    {
        const auto store = storeFor(m_service->url(), QString());
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().loadAccount()); }), u"请先登录澜筑。"_s);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().modelPreference(true)); }), u"请先登录澜筑。"_s);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().deleteAccount()); }), u"请先登录澜筑。"_s);
        QVERIFY(m_service->requests().isEmpty());
        TaskWaiter::wait(store->accounts().loginOptions());
        QCOMPARE(m_service->requests().size(), 1);
        QVERIFY(!m_service->requests().first().hasHeader("Authorization"));
    }

    void aTokenWithControlCharactersIsNeverSent()
    {
        // Put into a header as it stands, the line break would end the Authorization line and
        // start a header of its own. The token is refused with a message of its own, and no
        // request goes out.
        const auto store = storeFor(m_service->url(), u"tok\r\nX-Other: 1"_s);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().loadAccount()); }),
            u"访问令牌含有无效字符，请重新登录"_s);
        QVERIFY(m_service->requests().isEmpty());
    }

    // A wrong password comes first, to show that a refused login leaves the token empty. The right
    // one then installs token, account and a new epoch together, and the store is no longer a
    // guest's.
    void signInInstallsTheSession()
    {
        const auto store = storeFor(m_service->url(), QString());
        QCOMPARE(textOf<SessionError>([&] { TaskWaiter::wait(store->accounts().loginWithEmail(email, u"wrong"_s)); }),
            u"邮箱或密码不正确"_s);
        QVERIFY(store->token().isEmpty());

        const QUuid before = store->epoch();
        TaskWaiter::wait(store->accounts().loginWithEmail(email, password));
        QVERIFY(!store->token().isEmpty());
        // The login gets a token of its own; the one that init issued for the same user is not
        // handed out again.
        QVERIFY(store->token() != m_token);
        QCOMPARE(store->account()->userId, m_user.userId);
        QCOMPARE(store->account()->libraryId, m_user.libraryId);
        QVERIFY(store->epoch() != before);
        QVERIFY(!store->isGuest());
        // The new token is good for the account's own calls.
        TaskWaiter::wait(store->accounts().loadAccount());
        QCOMPARE(store->account()->email, std::optional(email));
    }

    // A code that was not mailed is refused. Asking for one makes the accounts keep it, and
    // lastCode reads it as the user would from the mail. Two users at the end are the one from
    // init and the new one, so the refused attempt added nobody.
    void registrationNeedsTheMailedCode()
    {
        const auto store = storeFor(m_service->url(), QString());
        QVERIFY_THROWS_EXCEPTION(SessionError,
            TaskWaiter::wait(store->accounts().registerAccount(u"new@example.org"_s, u"another-pass"_s, QString(), u"000000"_s)));
        TaskWaiter::wait(store->accounts().sendEmailCode(u"new@example.org"_s, QString(), false));
        const QString code = m_accounts->lastCode(u"new@example.org"_s, u"register"_s);
        QVERIFY(!code.isEmpty());
        TaskWaiter::wait(store->accounts().registerAccount(u"new@example.org"_s, u"another-pass"_s, QString(), code));
        QCOMPARE(store->account()->email, std::optional(u"new@example.org"_s));
        QCOMPARE(m_accounts->userCount(), 2);
    }

    // The same order as for registering: a made-up code fails, then the mailed one works. Codes
    // are looked up by address and purpose, here "reset". The new password is read from the
    // accounts themselves, since the call returns nothing to check.
    void passwordReset()
    {
        QVERIFY_THROWS_EXCEPTION(
            SessionError, TaskWaiter::wait(m_store->accounts().resetPassword(email, u"new-pass-word"_s, u"000000"_s)));
        TaskWaiter::wait(m_store->accounts().sendEmailCode(email, u"ignored"_s, true));
        TaskWaiter::wait(m_store->accounts().resetPassword(email, u"new-pass-word"_s, m_accounts->lastCode(email, u"reset"_s)));
        QCOMPARE(m_accounts->userByEmail(email)->password, u"new-pass-word"_s);
    }

    // An empty optional reads the preference, a value sets it, and each call returns the state
    // that results. The third call is the one that shows the service kept the value, because it
    // reads without sending one.
    void modelPreferenceRoundTrip()
    {
        QCOMPARE(TaskWaiter::wait(m_store->accounts().modelPreference(std::nullopt)), false);
        QCOMPARE(TaskWaiter::wait(m_store->accounts().modelPreference(true)), true);
        QCOMPARE(TaskWaiter::wait(m_store->accounts().modelPreference(std::nullopt)), true);
        QCOMPARE(TaskWaiter::wait(m_store->accounts().modelPreference(false)), false);
    }

    // A store started from a token alone has no account yet. loadAccount fills it in from the
    // service and leaves the token as it was.
    void loadAccountKeepsTheSession()
    {
        const QUuid before = m_store->epoch();
        TaskWaiter::wait(m_store->accounts().loadAccount());
        QCOMPARE(m_store->account()->userId, m_user.userId);
        QCOMPARE(m_store->token(), m_token);
        QCOMPARE(m_store->account()->microsoftLinked, std::optional(false));
        Q_UNUSED(before);
    }

    // Two kinds of bad reply: a key with an empty value decodes but makes no usable session, while
    // a missing key fails in decoding. The last column tells them apart.
    void aBadLoginReplyInstallsNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("decoding");
        QTest::newRow("empty token") << "{\"token\":\"\",\"userId\":\"u\",\"libraryId\":\"l\",\"appleLinked\":false}"_ba
                                     << false;
        QTest::newRow("empty user") << "{\"token\":\"t\",\"userId\":\"\",\"libraryId\":\"l\",\"appleLinked\":false}"_ba
                                    << false;
        QTest::newRow("empty library")
            << "{\"token\":\"t\",\"userId\":\"u\",\"libraryId\":\"\",\"appleLinked\":false}"_ba << false;
        QTest::newRow("no library id") << "{\"token\":\"t\",\"userId\":\"u\",\"appleLinked\":false}"_ba << true;
        QTest::newRow("no token") << "{\"userId\":\"u\",\"libraryId\":\"l\",\"appleLinked\":false}"_ba << true;
    }

    void aBadLoginReplyInstallsNothing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, decoding);
        const auto store = storeFor(m_service->url(), QString());
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/login";
        knob.body = reply;
        m_service->addKnob(knob);
        // The two kinds end in different exception types, but the checks after the branches are
        // the same: neither a token nor an account may be left from a half-good reply.
        if (decoding) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, TaskWaiter::wait(store->accounts().loginWithEmail(email, password)));
        } else {
            QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().loginWithEmail(email, password)); }),
                u"服务返回了无效的设备会话。"_s);
        }
        QVERIFY(store->token().isEmpty());
        QVERIFY(!store->account());
    }

    // The sample library opened while the sign-in waited for its answer: the answer is dropped.
    void aLibrarySwitchDuringSignInInstallsNothing()
    {
        const auto store = storeFor(m_service->url(), QString());
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/login";
        knob.hold = true;
        m_service->addKnob(knob);
        // The spy has to exist before the call starts, or the signal could be missed.
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        // The call is started but not waited for, so the test can act while the sign-in is still
        // open.
        auto signIn = store->accounts().loginWithEmail(email, password);
        // Waits until the request has reached the service. Without this the switch below could
        // come before the login was sent, and the test would show nothing about a late answer.
        QVERIFY(held.wait());
        store->startGuest();
        const QUuid guest = store->epoch();
        // The answer is let go after the switch, so a good login reply meets a store that has
        // moved on. The sign-in ends with Cancellation, not with an error for the user.
        m_service->releaseAll();
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(std::move(signIn)));
        QVERIFY(store->isGuest());
        QVERIFY(store->token().isEmpty());
        QVERIFY(!store->account());
        // The epoch is still the guest's: the late answer did not start a session of its own, not
        // even one that was undone again.
        QCOMPARE(store->epoch(), guest);
        QVERIFY(store->statusMessage().isEmpty());
    }

    // The caller gave up while the service held its answer (the panel that asked was closed): the
    // transfer is aborted; nothing is installed, reloaded or erased.
    void aCancelledCallChangesNothing_data()
    {
        // signedIn decides whether the store starts with a token: login and registering start
        // without one, reloading and deleting the account need it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("login") << u"login"_s << "/v1/auth/login"_ba << false;
        QTest::newRow("register") << u"register"_s << "/v1/auth/register"_ba << false;
        QTest::newRow("account reload") << u"me"_s << "/v1/auth/me"_ba << true;
        QTest::newRow("delete") << u"delete"_s << "/v1/auth/delete"_ba << true;
    }

    void aCancelledCallChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        QFETCH(bool, signedIn);
        const auto store = storeFor(m_service->url(), signedIn ? m_token : QString());
        const QUuid epoch = store->epoch();
        // The folders in the caches directory, compared again at the end: a cancelled deletion
        // must not have erased a library. The list must not be empty, or that comparison would
        // hold with nothing to lose.
        const QStringList libraries = QDir(m_fixture.caches.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!libraries.isEmpty());
        const QString newcomer = u"new@example.org"_s;
        // Registering needs a mailed code, which is fetched now because lastCode is read when the
        // call is built. This request goes to another path than the one held back below.
        if (name == "register"_L1)
            TaskWaiter::wait(store->accounts().sendEmailCode(newcomer, QString(), false));
        FakeReadingService::Knob knob;
        knob.path = path;
        knob.hold = true;
        m_service->addKnob(knob);
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        CancelToken cancel;
        QCoro::Task<> call = name == "login"_L1 ? store->accounts().loginWithEmail(email, password, cancel)
            : name == "register"_L1
            ? store->accounts().registerAccount(
                newcomer, u"another-pass"_s, QString(), m_accounts->lastCode(newcomer, u"register"_s), cancel)
            : name == "me"_L1 ? store->accounts().loadAccount(cancel)
                              : store->accounts().deleteAccount(cancel);
        QVERIFY(held.wait());
        // Cancelled after the request has arrived, so the call is stopped in the middle of its
        // wait and not before it began.
        cancel.cancel();
        // The transfer is aborted at once: the call ends while the service still holds its answer.
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(std::move(call)));
        QCOMPARE(m_service->heldCount(), 1);
        m_service->releaseAll();
        QCOMPARE(store->epoch(), epoch);
        QCOMPARE(store->token(), signedIn ? m_token : QString());
        QVERIFY(!store->account());
        QCOMPARE(QDir(m_fixture.caches.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), libraries);
        QVERIFY(store->statusMessage().isEmpty());
    }

    // Checks both ends: the store has dropped its token and account, and in the accounts the user
    // is gone and the token revoked.
    void deletion()
    {
        TaskWaiter::wait(m_store->accounts().deleteAccount());
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(!m_store->account());
        QVERIFY(!m_accounts->user(m_user.userId));
        QVERIFY(m_accounts->isRevoked(m_token));
    }

    // No status means no Knob, so the service handles the logout itself. That answer and a 401
    // count as signed out; a 200, 500 or 302 does not confirm it, and the user is told so.
    void logout_data()
    {
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("204 from the service") << std::optional<int>() << QString();
        QTest::newRow("401") << std::optional(401) << QString();
        QTest::newRow("200") << std::optional(200) << notConfirmed;
        QTest::newRow("500") << std::optional(500) << notConfirmed;
        QTest::newRow("302") << std::optional(302) << notConfirmed;
    }

    void logout()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(QString, failure);
        if (status) {
            FakeReadingService::Knob knob;
            knob.path = "/v1/auth/logout";
            knob.status = status;
            m_service->addKnob(knob);
        }
        const QUuid before = m_store->epoch();
        // Stays empty when nothing is thrown, which is what the rows without a failure expect.
        QString said;
        try {
            TaskWaiter::wait(m_store->accounts().logoutDevice());
        } catch (const CoreFailure &error) {
            said = error.text();
        }
        QCOMPARE(said, failure);
        // Signed out here either way, with the old token sent for revocation.
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(!m_store->account());
        QVERIFY(m_store->epoch() != before);
        // Asked for by method and path: one logout request, carrying the token that the store
        // itself has already dropped.
        const auto sent = m_service->requests("POST", "/v1/auth/logout");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_token.toUtf8());
        // A forced status takes the place of the service's own handling, so the token is revoked
        // just in the row without one.
        QCOMPARE(m_accounts->isRevoked(m_token), !status.has_value());
    }

    // An empty address stands for the running service, so the second row differs from a normal
    // logout in the missing token alone.
    void logoutWithoutARequest_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::newRow("invalid address") << u"http://reading.example.com"_s << u"tok"_s;
        QTest::newRow("no token") << QString() << QString();
    }

    // Where no request can be made there is nothing to confirm, so logoutDevice ends without an
    // exception; one thrown here would fail the test. The token is cleared all the same.
    void logoutWithoutARequest()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        const auto store = storeFor(address.isEmpty() ? m_service->url() : address, token);
        TaskWaiter::wait(store->accounts().logoutDevice());
        QVERIFY(store->token().isEmpty());
        QVERIFY(m_service->requests().isEmpty());
    }

    // Here a request is due but cannot be delivered. loginOptions reports a refused connection as
    // TransportFailure; logoutDevice turns it into the CoreFailure about the missing confirmation,
    // after signing out here.
    void logoutAgainstAClosedPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto store = storeFor(u"http://127.0.0.1:%1"_s.arg(port), m_token);
        QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().logoutDevice()); }), notConfirmed);
        QVERIFY(store->token().isEmpty());
    }
};

// Supplies main() with the application object that the event loops and sockets of these tests
// need.
QTEST_MAIN(TestAccountCalls)
#include "tst_accountcalls.moc"
