#include "Accounts/MicrosoftRequest.h"
#include "Accounts/MicrosoftSheet.h"
#include "Accounts/MicrosoftSignIn.h"
#include "Accounts/SessionError.h"
#include "FakeAccounts.h"
#include "FakeBrowserLauncher.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString state43 = u"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"_s;
const QString ticket43 = u"TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"_s;
const QString authorizePath = u"/common/oauth2/v2.0/authorize"_s;

QString authorize(const QString &rest = QString())
{
    return u"https://"_s + MicrosoftSignIn::identityHost() + authorizePath + rest;
}

template<class Error>
QString textOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const Error &error) {
        return error.text();
    }
    return u"(no error)"_s;
}
} // namespace

// Microsoft sign-in and linking: the proof key, the address checks, the finish outcomes and the
// sheet, against the fake reading service over real HTTP.
class TestMicrosoftSignIn : public QObject
{
    Q_OBJECT

    // The accounts outlive the service that serves them.
    std::unique_ptr<FakeAccounts> m_accounts;
    // The service itself takes no token: the accounts issue them. Each test starts its own stores.
    StoreFixture m_fixture {QString()};
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    FakeAccounts::User m_user;
    QString m_token;

    std::unique_ptr<LibraryStore> storeWith(const QString &token) { return m_fixture.storeFor(token); }

    void forceReply(const QByteArray &path, const QByteArray &body, int times = -1)
    {
        FakeReadingService::Knob knob;
        knob.path = path;
        knob.body = body;
        knob.times = times;
        m_service->addKnob(knob);
    }

private slots:
    void init()
    {
        m_accounts = std::make_unique<FakeAccounts>();
        QVERIFY(m_fixture.serve({}));
        m_service->setAccounts(m_accounts.get());
        m_user = m_accounts->addUser(u"reader@example.org"_s, u"pass-word-1"_s);
        m_token = m_accounts->issueToken(m_user.userId);
    }

    void cleanup()
    {
        m_fixture.stop();
        m_accounts.reset();
    }

    void rfc7636Vector()
    {
        QCOMPARE(MicrosoftSignIn::challenge(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
            u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
        QCOMPARE(MicrosoftSignIn::base64Url(QByteArray("\xfb\xff\xfe", 3)), u"-__-"_s);
    }

    void verifiers()
    {
        const QRegularExpression urlSafe(u"^[A-Za-z0-9_-]{43}$"_s);
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString verifier = MicrosoftSignIn::makeVerifier();
            QVERIFY(urlSafe.match(verifier).hasMatch());
            QVERIFY(urlSafe.match(MicrosoftSignIn::challenge(verifier)).hasMatch());
            seen.insert(verifier);
        }
        QCOMPARE(seen.size(), 50);
    }

    void authorizeAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << authorize() << true;
        QTest::newRow("query and fragment are not checked") << authorize(u"?client_id=a&state=b#x"_s) << true;
        QTest::newRow("http") << u"http://"_s + MicrosoftSignIn::identityHost() + authorizePath << false;
        QTest::newRow("explicit port") << u"https://"_s + MicrosoftSignIn::identityHost() + u":443"_s + authorizePath
                                       << false;
        QTest::newRow("user part") << u"https://me@"_s + MicrosoftSignIn::identityHost() + authorizePath << false;
        QTest::newRow("other host") << u"https://login.example.com"_s + authorizePath << false;
        QTest::newRow("host as a suffix")
            << u"https://evil"_s + MicrosoftSignIn::identityHost() + authorizePath << false;
        QTest::newRow("other path") << u"https://"_s + MicrosoftSignIn::identityHost() + u"/common/oauth2/authorize"_s
                                    << false;
        QTest::newRow("trailing slash") << authorize(u"/"_s) << false;
        QTest::newRow("other scheme") << u"zarnel://"_s + MicrosoftSignIn::identityHost() + authorizePath << false;
    }

    void authorizeAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(MicrosoftSignIn::validAuthorizeAddress(QUrl(address)), valid);
    }

    void startReplies_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << authorize(u"?state=x"_s) << state43 << true;
        QTest::newRow("state 42") << authorize() << state43.left(42) << false;
        QTest::newRow("state 44") << authorize() << state43 + u'S' << false;
        QTest::newRow("http") << u"http://"_s + MicrosoftSignIn::identityHost() + authorizePath << state43 << false;
        QTest::newRow("port") << u"https://"_s + MicrosoftSignIn::identityHost() + u":8443"_s + authorizePath << state43
                              << false;
    }

    void startReplies()
    {
        QFETCH(QString, address);
        QFETCH(QString, state);
        QFETCH(bool, valid);
        forceReply("/v1/auth/browser/start",
            QJsonDocument(QJsonObject {{u"url"_s, address}, {u"state"_s, state}}).toJson(QJsonDocument::Compact));
        const auto store = storeWith(QString());
        if (valid) {
            const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(false));
            QCOMPARE(request.url, QUrl(address));
            QCOMPARE(request.state, state);
            QCOMPARE(request.generation, store->epoch());
            QVERIFY(!request.link);
            // The challenge sent is the verifier's.
            const QJsonObject sent = m_service->requests().first().json();
            QCOMPARE(sent.value(u"challenge"_s).toString(), MicrosoftSignIn::challenge(request.verifier));
        } else {
            QCOMPARE(textOf<CoreFailure>([&] { TaskWaiter::wait(store->accounts().beginMicrosoft(false)); }),
                u"Microsoft 授权地址无效。"_s);
        }
    }

    void startRequest_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("sign-in") << false;
        QTest::newRow("link") << true;
    }

    void startRequest()
    {
        QFETCH(bool, link);
        const auto store = storeWith(m_token);
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(link));
        QCOMPARE(request.link, link);
        const FakeReadingService::Request sent = m_service->requests().first();
        QCOMPARE(sent.method, "POST"_ba);
        QCOMPARE(sent.path, "/v1/auth/browser/start"_ba);
        QCOMPARE(sent.hasHeader("Authorization"), link);
        QCOMPARE(sent.header("Content-Type"), "application/json"_ba);
        const QJsonObject body = sent.json();
        QCOMPARE(body,
            (QJsonObject {{u"provider"_s, u"microsoft"_s},
                {u"challenge"_s, MicrosoftSignIn::challenge(request.verifier)}, {u"deviceName"_s, u"Mac"_s},
                {u"purpose"_s, link ? u"link"_s : u"login"_s}}));
        // The verifier itself never leaves with the start.
        QVERIFY(!sent.body.contains(request.verifier.toUtf8()));
    }

    void ticket_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("ticket"); // empty: refused
        const QString base = u"zarnel://auth/finish?"_s;
        QTest::newRow("state first") << base + u"state="_s + state43 + u"&ticket="_s + ticket43 << ticket43;
        QTest::newRow("ticket first") << base + u"ticket="_s + ticket43 + u"&state="_s + state43 << ticket43;
        QTest::newRow("percent-encoded ticket")
            << base + u"state="_s + state43 + u"&ticket=%41"_s + ticket43.left(42) << u"A"_s + ticket43.left(42);
        QTest::newRow("third item") << base + u"state="_s + state43 + u"&ticket="_s + ticket43 + u"&x=1"_s << QString();
        QTest::newRow("state twice") << base + u"state="_s + state43 + u"&state="_s + state43 << QString();
        QTest::newRow("ticket twice") << base + u"ticket="_s + ticket43 + u"&ticket="_s + ticket43 << QString();
        QTest::newRow("other state") << base + u"state="_s + state43.left(42) + u"X&ticket="_s + ticket43 << QString();
        QTest::newRow("state without value") << base + u"state&ticket="_s + ticket43 << QString();
        QTest::newRow("ticket 42") << base + u"state="_s + state43 + u"&ticket="_s + ticket43.left(42) << QString();
        QTest::newRow("ticket 44") << base + u"state="_s + state43 + u"&ticket="_s + ticket43 + u'T' << QString();
        QTest::newRow("fragment") << base + u"state="_s + state43 + u"&ticket="_s + ticket43 + u"#f"_s << QString();
        QTest::newRow("port") << u"zarnel://auth:80/finish?state="_s + state43 + u"&ticket="_s + ticket43 << QString();
        QTest::newRow("user") << u"zarnel://me@auth/finish?state="_s + state43 + u"&ticket="_s + ticket43 << QString();
        QTest::newRow("other host") << u"zarnel://other/finish?state="_s + state43 + u"&ticket="_s + ticket43
                                    << QString();
        QTest::newRow("other path") << u"zarnel://auth/finish/?state="_s + state43 + u"&ticket="_s + ticket43
                                    << QString();
        QTest::newRow("other scheme") << u"https://auth/finish?state="_s + state43 + u"&ticket="_s + ticket43
                                      << QString();
        QTest::newRow("no query") << u"zarnel://auth/finish"_s << QString();
        QTest::newRow("not an address") << u"zarnel://auth:x/finish"_s << QString();
    }

    void ticket()
    {
        QFETCH(QString, callback);
        QFETCH(QString, ticket);
        const MicrosoftRequest request {QUrl(authorize()), state43, u"v"_s, QUuid::createUuid(), false};
        if (ticket.isEmpty())
            QCOMPARE(textOf<CoreFailure>([&] { request.ticket(QUrl(callback, QUrl::StrictMode)); }),
                u"登录请求已失效，请重试。"_s);
        else
            QCOMPARE(request.ticket(QUrl(callback, QUrl::StrictMode)), ticket);
    }

    void finishOutcomes_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentConfirm"); // "-": no key
        QTest::addColumn<QString>("outcome"); // "true", "false" or the error text
        const QByteArray login
            = "{\"token\":\"new-token\",\"userId\":\"u9\",\"libraryId\":\"l9\",\"appleLinked\":false}";
        const QString again = u"请重新授权。"_s;
        QTest::newRow("sign-in") << false << false << login << u"create"_s << u"true"_s;
        QTest::newRow("sign-in confirmed sends create too") << false << true << login << u"create"_s << u"true"_s;
        QTest::newRow("sign-in asked to confirm")
            << false << false << "{\"confirm\":\"create\"}"_ba << u"create"_s << again;
        QTest::newRow("link asks for consent") << true << false << "{\"confirm\":\"link\"}"_ba << u"-"_s << u"false"_s;
        QTest::newRow("link asked something else") << true << false << "{\"confirm\":\"create\"}"_ba << u"-"_s << again;
        QTest::newRow("confirmed link asked again")
            << true << true << "{\"confirm\":\"link\"}"_ba << u"link"_s << again;
        QTest::newRow("link done") << true << false << "{\"linked\":true}"_ba << u"-"_s << u"true"_s;
        QTest::newRow("confirmed link done") << true << true << "{\"linked\":true}"_ba << u"link"_s << u"true"_s;
        QTest::newRow("link refused") << true << true << "{\"linked\":false}"_ba << u"link"_s << u"未能关联账号。"_s;
        QTest::newRow("link without answer") << true << false << "{}"_ba << u"-"_s << u"未能关联账号。"_s;
    }

    void finishOutcomes()
    {
        QFETCH(bool, link);
        QFETCH(bool, confirmed);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentConfirm);
        QFETCH(QString, outcome);
        forceReply("/v1/auth/browser/finish", reply);
        const auto store = storeWith(link ? m_token : QString());
        const MicrosoftRequest request {QUrl(authorize()), state43, u"the-verifier"_s, store->epoch(), link};

        QString ended;
        try {
            ended = TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket43, confirmed)) ? u"true"_s : u"false"_s;
        } catch (const CoreFailure &error) {
            ended = error.text();
        }
        QCOMPARE(ended, outcome);

        const auto sent = m_service->requests("POST", "/v1/auth/browser/finish");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().hasHeader("Authorization"), link);
        const QJsonObject body = sent.first().json();
        QCOMPARE(body.value(u"ticket"_s).toString(), ticket43);
        QCOMPARE(body.value(u"verifier"_s).toString(), u"the-verifier"_s);
        QCOMPARE(body.contains(u"confirm"_s) ? body.value(u"confirm"_s).toString() : u"-"_s, sentConfirm);
        QCOMPARE(body.size(), sentConfirm == "-"_L1 ? 2 : 3);

        if (!link) {
            // Only a clean sign-in installs the session.
            QCOMPARE(store->token(), outcome == "true"_L1 ? u"new-token"_s : QString());
        } else {
            QCOMPARE(store->token(), m_token);
            // A finished link reloads the account.
            QCOMPARE(m_service->requests("GET", "/v1/auth/me").size(), outcome == "true"_L1 ? 1 : 0);
        }
    }

    void wholeSignInAgainstTheService()
    {
        const auto store = storeWith(QString());
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(false));
        const std::optional<QUrl> callback = m_accounts->visit(request.url);
        QVERIFY(callback);
        const QString ticket = request.ticket(*callback);
        QVERIFY(TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, false)));
        QVERIFY(!store->token().isEmpty());
        QCOMPARE(store->account()->microsoftLinked, std::optional(true));
        QCOMPARE(m_accounts->userCount(), 2);
    }

    void aWrongVerifierIsRefusedByTheService()
    {
        const auto store = storeWith(QString());
        MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(false));
        const QString ticket = request.ticket(*m_accounts->visit(request.url));
        request.verifier = MicrosoftSignIn::makeVerifier();
        QCOMPARE(textOf<SessionError>([&] { TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, false)); }),
            u"校验码不匹配"_s);
        QVERIFY(store->token().isEmpty());
    }

    void linkWithConsent()
    {
        const auto store = storeWith(m_token);
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(true));
        const QString ticket = request.ticket(*m_accounts->visit(request.url));
        QVERIFY(!TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, false)));
        QVERIFY(m_accounts->user(m_user.userId)->microsoftId.isEmpty());
        // The same ticket and verifier once more, now confirmed.
        QVERIFY(TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, true)));
        QCOMPARE(m_accounts->user(m_user.userId)->microsoftId, m_accounts->microsoftId);
        QCOMPARE(store->account()->microsoftLinked, std::optional(true));
        QCOMPARE(store->token(), m_token);
    }

    void aLibrarySwitchBetweenBeginAndFinish()
    {
        const auto store = storeWith(QString());
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(false));
        const QString ticket = request.ticket(*m_accounts->visit(request.url));
        store->startGuest();
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, false)));
        QVERIFY(m_service->requests("POST", "/v1/auth/browser/finish").isEmpty());
        QVERIFY(store->isGuest());
        QVERIFY(store->token().isEmpty());
        QVERIFY(store->statusMessage().isEmpty());
    }

    void aSignOutBetweenBeginAndFinishOfALink()
    {
        const auto store = storeWith(m_token);
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(true));
        const QString ticket = request.ticket(*m_accounts->visit(request.url));
        TaskWaiter::wait(store->accounts().logoutDevice());
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(store->accounts().finishMicrosoft(request, ticket, true)));
        QVERIFY(m_service->requests("POST", "/v1/auth/browser/finish").isEmpty());
        QVERIFY(m_accounts->user(m_user.userId)->microsoftId.isEmpty());
    }

    // The library changed, or the panel that started the sign-in was closed, while the service
    // held the finish: the session in the answer is not installed.
    void anInterruptedFinishInstallsNothing_data()
    {
        QTest::addColumn<bool>("switchLibrary");
        QTest::newRow("the sample library opened") << true;
        QTest::newRow("the caller cancelled") << false;
    }

    void anInterruptedFinishInstallsNothing()
    {
        QFETCH(bool, switchLibrary);
        const auto store = storeWith(QString());
        CancelToken cancel;
        const MicrosoftRequest request = TaskWaiter::wait(store->accounts().beginMicrosoft(false, cancel));
        const QString ticket = request.ticket(*m_accounts->visit(request.url));
        FakeReadingService::Knob knob;
        knob.path = "/v1/auth/browser/finish";
        knob.hold = true;
        m_service->addKnob(knob);
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        auto finishing = store->accounts().finishMicrosoft(request, ticket, false, cancel);
        QVERIFY(held.wait());
        if (switchLibrary)
            store->startGuest();
        else
            cancel.cancel();
        QVERIFY(m_service->release());
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(std::move(finishing)));
        QCOMPARE(store->isGuest(), switchLibrary);
        QVERIFY(store->token().isEmpty());
        QVERIFY(!store->account());
    }

    void aSheetWithoutBrowser()
    {
        FakeBrowserLauncher browser;
        browser.starts = false;
        MicrosoftSheet sheet(nullptr, browser, nullptr);
        QCOMPARE(
            textOf<CoreFailure>([&] { TaskWaiter::wait(sheet.open(QUrl(authorize()))); }), u"无法打开系统浏览器。"_s);
        QVERIFY(!sheet.isWaiting());
    }

    void aSheetResolvesOnce()
    {
        FakeBrowserLauncher browser;
        InstanceChannel channel;
        MicrosoftSheet sheet(nullptr, browser, &channel);
        const QUrl first(u"zarnel://auth/finish?a=1"_s);
        browser.onOpen = [&](const QUrl &) {
            emit channel.signInCallback(first);
            sheet.finish(QUrl(u"zarnel://auth/finish?a=2"_s));
            sheet.finish(std::make_exception_ptr(Cancellation()));
        };
        QCOMPARE(TaskWaiter::wait(sheet.open(QUrl(authorize()))), first);
        QCOMPARE(browser.opened, QList<QUrl> {QUrl(authorize())});
        QVERIFY(!sheet.isWaiting());
    }

    void cancellingTheSheet()
    {
        FakeBrowserLauncher browser;
        MicrosoftSheet sheet(nullptr, browser, nullptr);
        browser.onOpen = [&](const QUrl &) { sheet.finish(std::make_exception_ptr(Cancellation())); };
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(sheet.open(QUrl(authorize()))));
    }

    void aCallbackWithNobodyWaitingIsDropped()
    {
        FakeBrowserLauncher browser;
        InstanceChannel channel;
        MicrosoftSheet sheet(nullptr, browser, &channel);
        emit channel.signInCallback(QUrl(u"zarnel://auth/finish?early=1"_s));
        const QUrl later(u"zarnel://auth/finish?later=1"_s);
        browser.onOpen = [&](const QUrl &) { emit channel.signInCallback(later); };
        QCOMPARE(TaskWaiter::wait(sheet.open(QUrl(authorize()))), later);
    }
};

QTEST_MAIN(TestMicrosoftSignIn)
#include "tst_microsoftsignin.moc"
