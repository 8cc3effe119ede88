/*
 * Runs a LibraryStore against an in-process reading service over real loopback connections and
 * checks what each answer, breakdown or cancellation turns into for the caller. A test usually
 * gives the fake service a knob that decides the answer for a path, sends through the store or a
 * bare HttpClient, then compares the reply or exception and the requests the service recorded.
 * Data and control meet in the fixture, whose service and store are shared by the tests and set up
 * and stopped around every data row. Tests that need an answer to be pending hold it first and
 * wait until the service reports it held before they act. The memory tests replace the fake with a
 * raw socket server or a small body that inflates hugely, and measure the growth of the process.
 */
#include "Accounts/SessionError.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/HttpClient.h"
#include "Core/TransportFailure.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "BusyTurns.h"
#include "FakeTaskClock.h"
#include "Gzipped.h"
#include "HeldPool.h"
#include "Library/AccountCalls.h"
#include "Library/CaptureRejection.h"
#include "Library/LibraryStore.h"
#include "Library/ServicePaths.h"
#include "PeakMemory.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// How statusMapping() expects a request to end. Rejection stands for CaptureRejection and Failure
// for CoreFailure, so a row fails if the store throws the wrong kind, even with the right text.
enum class Outcome { Returned, Failure, Rejection };

// What a caller of one of the store's senders sees: nothing (an answer it may use), or an error
// with its text, which is a transport failure or something the service said.
struct Seen {
    QString text;
    bool transport = false;
};

// Runs the call and folds its ending into a Seen, so that one comparison covers success and
// failure alike. The transport handler comes first, which keeps such a failure marked as transport
// even if the second handler would match it too. An exception that matches neither goes on to the
// test.
template<class Call>
Seen seen(Call call)
{
    try {
        call();
        // Success is the empty text with transport false. An error with an empty text that is no
        // transport failure would look the same, so the expected texts have to tell the two apart.
        return {};
    } catch (const TransportFailure &failure) {
        return {failure.text(), true};
    } catch (const UserFacingError &error) {
        return {error.text(), false};
    }
}

// A service on its own thread that answers the first request with an endless body, written as
// fast as the connection takes it, until the client goes away.
class FastStream
{
public:
    // Leaving sin_port at zero lets the kernel pick a free port, which getsockname() reads back.
    // If a step fails, the port stays 0 and no thread starts, so a user must check port() first.
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    FastStream()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread still blocked in accept4(), as happens when no client ever came.
    // The descriptor is closed only after the join, so its number cannot be reused while the
    // thread may still hold it. With a client connected, the join lasts until that client goes
    // away or the byte limit is reached, so the client should be destroyed first.
    ~FastStream()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    // The thread holds this object's address and the destructor closes the descriptor, so a copy
    // would close it twice and leave the thread with the wrong object.
    FastStream(const FastStream &) = delete;
    FastStream &operator=(const FastStream &) = delete;

    quint16 port() const { return m_port; }
    // May be read while the server thread is still adding to it, which is why the counter is
    // atomic. It counts bytes the kernel accepted for sending, not bytes the client read, and
    // leaves out the headers.
    qint64 sent() const { return m_sent; }

private:
    // Serves one connection and then ends. The answer starts only once the blank line that closes
    // the request headers has arrived, or the client has stopped sending; a request body may be
    // left unread.
    void serve()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        // No length is announced, so the client cannot refuse this answer from its headers and has
        // to notice the bound while bytes arrive.
        const QByteArray head
            = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        const QByteArray block(1 << 20, 'x');
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it the
        // SIGPIPE would end the whole test process, because the client is expected to hang up
        // midway.
        bool open = ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        // Two gibibytes at most, should the client never stop reading.
        while (open && m_sent < (qint64(2) << 30)) {
            // Blocks while the socket buffers are full, so the client's reading sets the pace. A
            // partial send needs no bookkeeping: the next round starts at the front of the block
            // again, and its bytes are all alike.
            const ssize_t put = ::send(client, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
            open = put > 0;
            // A failed send returns -1, which must not be taken off the count.
            m_sent += std::max<ssize_t>(put, 0);
        }
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent {0};
    std::thread m_thread;
};

// Builds a knob whose bytes are the entire response, status line and headers included, so that a
// row can send malformed or incomplete HTTP. The end says what happens to the connection after
// those bytes.
FakeReadingService::Knob rawKnob(QByteArray bytes, FakeReadingService::RawEnd end, int dripMs = 0)
{
    FakeReadingService::Knob knob;
    knob.raw.emplace(std::move(bytes));
    knob.rawEnd = end;
    knob.dripMs = dripMs;
    return knob;
}
} // namespace
// QVariant carries the test columns, so both types have to be registered, and the macro must stand
// outside any namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(FakeReadingService::Knob)

// The store's request layer against the fake reading service over real HTTP on 127.0.0.1.
class TestRequestLayer : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // Both references are bound to the fixture's unique_ptr, not to the object in it. They stay
    // valid when the fixture replaces its service or store, and a reset through them empties the
    // fixture itself. The fixture has to be declared before them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    // A store over the fixture's folder against any address.
    std::unique_ptr<LibraryStore> storeFor(const QString &address, const QString &token)
    {
        // The new store uses the same cache folder and credential store as m_store.
        return startedStore(address, token, m_fixture.caches.path(), &m_fixture.keychain);
    }

private slots:
    // Qt Test calls init() and cleanup() around every data row, not just around every test
    // function, so a row may change the service or the store freely.
    void init() { QVERIFY(m_fixture.start({})); }

    // Also runs after a test that has already reset m_store, as one row of
    // aCallWhoseManagerGoesEndsCancelled() does, so stopping has to work with an empty store.
    void cleanup() { m_fixture.stop(); }

    // For rows that return, the text column stays empty and is not compared. The path matters as
    // much as the status: 409 is an answer on progress and personal but a rejection on a capture,
    // and 400 is a rejection on a capture but a plain failure on the plan.
    void statusMapping_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("text");
        const QByteArray said = "{\"error\":\"服务这样说\"}";
        QTest::newRow("200") << u"GET"_s << u"/v1/library"_s << 200 << "{}"_ba << Outcome::Returned << QString();
        QTest::newRow("204") << u"PUT"_s << u"/v1/progress/a1"_s << 204 << QByteArray() << Outcome::Returned
                             << QString();
        QTest::newRow("304") << u"GET"_s << u"/v1/sync?after=3"_s << 304 << QByteArray() << Outcome::Returned
                             << QString();
        QTest::newRow("409 on progress") << u"PUT"_s << u"/v1/progress/a1"_s << 409 << said << Outcome::Returned
                                         << QString();
        QTest::newRow("409 on personal") << u"PUT"_s << u"/v1/articles/a1/personal"_s << 409 << said
                                         << Outcome::Returned << QString();
        QTest::newRow("409 on a capture")
            << u"POST"_s << u"/v1/captures"_s << 409 << said << Outcome::Rejection << u"服务这样说"_s;
        QTest::newRow("422 on a capture, no text")
            << u"POST"_s << u"/v1/captures"_s << 422 << "[]"_ba << Outcome::Rejection << u"链接无法收藏（HTTP 422）"_s;
        QTest::newRow("400 on a capture") << u"POST"_s << u"/v1/captures"_s << 400 << QByteArray() << Outcome::Rejection
                                          << u"链接无法收藏（HTTP 400）"_s;
        QTest::newRow("400 on the plan is no rejection") << u"POST"_s << u"/v1/captures/plan"_s << 400 << QByteArray()
                                                         << Outcome::Failure << u"请求失败（HTTP 400）"_s;
        QTest::newRow("500 with text") << u"GET"_s << u"/v1/library"_s << 500 << said << Outcome::Failure
                                       << u"服务这样说"_s;
        // The text counts only if the body is an object whose error is a string. A number, an
        // array or something that is not JSON falls back to the generic text with the status in
        // it.
        QTest::newRow("error is a number") << u"GET"_s << u"/v1/library"_s << 500 << "{\"error\":5}"_ba
                                           << Outcome::Failure << u"请求失败（HTTP 500）"_s;
        QTest::newRow("body is an array")
            << u"GET"_s << u"/v1/library"_s << 503 << "[\"error\"]"_ba << Outcome::Failure << u"请求失败（HTTP 503）"_s;
        // An empty string is still a string: it is shown as it is and does not fall back to the
        // text with the status.
        QTest::newRow("empty error text")
            << u"GET"_s << u"/v1/library"_s << 500 << "{\"error\":\"\"}"_ba << Outcome::Failure << QString();
        QTest::newRow("not JSON") << u"GET"_s << u"/v1/library"_s << 502 << "<html>"_ba << Outcome::Failure
                                  << u"请求失败（HTTP 502）"_s;
    }

    void statusMapping()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, text);
        FakeReadingService::Knob knob;
        // The knob is given the path without its query, so the row for /v1/sync?after=3 sets up
        // /v1/sync while the request still carries the query.
        knob.path = QUrl(path).path().toUtf8();
        knob.status = status;
        knob.body = body;
        m_service->addKnob(knob);

        // GET goes out with no payload; PUT and POST all send the same small object, since the
        // knob alone decides the answer.
        const std::optional<QJsonObject> payload
            = method == "GET"_L1 ? std::nullopt : std::optional(QJsonObject {{"url"_L1, "https://example.org/a"_L1}});
        try {
            const ServiceReply reply = TaskWaiter::wait(m_store->request(path, method, payload));
            QCOMPARE(outcome, Outcome::Returned);
            QCOMPARE(reply.status, status);
            QCOMPARE(reply.body, status == 304 ? QByteArray() : body);
        } catch (const CaptureRejection &rejection) {
            // Rejections are caught ahead of CoreFailure, so the two kinds are told apart even if
            // one handler would match both.
            QCOMPARE(outcome, Outcome::Rejection);
            QCOMPARE(rejection.text(), text);
        } catch (const CoreFailure &failure) {
            QCOMPARE(outcome, Outcome::Failure);
            QCOMPARE(failure.text(), text);
        }
        // Holds for the failing rows as well: none of these statuses, 5xx included, makes the
        // store ask again.
        QCOMPARE(m_service->requests().size(), 1);
    }

    void requestCarriesTokenAndBody()
    {
        FakeReadingService::Knob accepted;
        accepted.method = "PUT";
        accepted.path = "/v1/progress/*";
        accepted.status = 200;
        m_service->addKnob(accepted);
        TaskWaiter::wait(m_store->request(u"/v1/library"_s, u"GET"_s));
        // The identifier contains a slash. Encoded as one segment it becomes a%2F1; sent bare it
        // would split into two path segments and name another resource.
        TaskWaiter::wait(
            m_store->request(u"/v1/progress/"_s + ServicePaths::segment(u"a/1"_s), u"PUT"_s, QJsonObject()));
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("Authorization"), "Bearer test-token"_ba);
        // Without a payload there is neither a body nor a Content-Type. An empty object is a
        // payload all the same and goes out as the two bytes {}.
        QVERIFY(!requests[0].hasHeader("Content-Type"));
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(requests[1].path, "/v1/progress/a%2F1"_ba);
        QCOMPARE(requests[1].header("Content-Type"), "application/json"_ba);
        QCOMPARE(requests[1].body, "{}"_ba);
    }

    // Both paths drop the snapshot after a 413, but when the second attempt fails too only the
    // capture ends as a rejection; the retry ends as a CoreFailure.
    void oversizedSnapshotIsResentOnceWithout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Outcome>("secondOutcome");
        QTest::newRow("capture") << u"/v1/captures"_s << Outcome::Rejection;
        QTest::newRow("retry") << u"/v1/captures/a1/retry"_s << Outcome::Failure;
    }

    void oversizedSnapshotIsResentOnceWithout()
    {
        QFETCH(QString, path);
        QFETCH(Outcome, secondOutcome);
        FakeReadingService::Knob tooLarge;
        tooLarge.path = path.toUtf8();
        tooLarge.status = 413;
        m_service->addKnob(tooLarge);
        const QJsonObject body {
            {"url"_L1, "https://example.org/a"_L1}, {"snapshot"_L1, QJsonObject {{"title"_L1, "t"_L1}}}};
        // The macro needs the exception type at compile time, so the expected type cannot come
        // from the row and takes two branches.
        if (secondOutcome == Outcome::Rejection)
            QVERIFY_THROWS_EXCEPTION(CaptureRejection, TaskWaiter::wait(m_store->request(path, u"POST"_s, body)));
        else
            QVERIFY_THROWS_EXCEPTION(CoreFailure, TaskWaiter::wait(m_store->request(path, u"POST"_s, body)));
        const auto requests = m_service->requests();
        // The knob answers 413 to every attempt. Exactly two requests therefore show that the
        // store resends once and then gives up, instead of looping on the same status.
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].json().contains("snapshot"_L1));
        QVERIFY(!requests[1].json().contains("snapshot"_L1));
        QCOMPARE(requests[1].json().value("url"_L1).toString(), u"https://example.org/a"_s);
    }

    void oversizedPlanIsNotResent()
    {
        FakeReadingService::Knob tooLarge;
        tooLarge.path = "/v1/captures/plan";
        tooLarge.status = 413;
        m_service->addKnob(tooLarge);
        // There is no snapshot in this body to leave out, so a second attempt would be the same
        // request again.
        QVERIFY_THROWS_EXCEPTION(CoreFailure,
            TaskWaiter::wait(m_store->request(u"/v1/captures/plan"_s, u"POST"_s, QJsonObject {{"url"_L1, "x"_L1}})));
        QCOMPARE(m_service->requests().size(), 1);
    }

    void unauthorisedExpiresTheSession()
    {
        // The service now expects a token other than the one the store was started with, so the
        // next request is refused. The spy is attached before that request, and a single signal is
        // expected.
        m_service->setToken(u"another"_s);
        QSignalSpy expired(m_store.get(), &LibraryStore::sessionExpiredChanged);
        QVERIFY_THROWS_EXCEPTION(CoreFailure, TaskWaiter::wait(m_store->request(u"/v1/library"_s, u"GET"_s)));
        QVERIFY(m_store->sessionExpired());
        QCOMPARE(expired.size(), 1);
    }

    // An answer to the library that was open before a sign-in must not expire the new session.
    void lateUnauthorisedLeavesTheNewSessionAlone()
    {
        FakeReadingService::Knob held;
        held.path = "/v1/library";
        held.status = 401;
        held.hold = true;
        m_service->addKnob(held);
        auto pending = m_store->request(u"/v1/library"_s, u"GET"_s);
        QSignalSpy heldSpy(m_service.get(), &FakeReadingService::answerHeld);
        // The request must have reached the service before the session changes. Otherwise the test
        // could pass without an old call ever being under way.
        QTRY_COMPARE(m_service->heldCount(), 1);
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        // The switch cut the old call short: whatever it would have said never arrives.
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(std::move(pending)));
        // The held 401 is let go only once the new session is in place, and the event loop then
        // gets a turn, so that an answer wrongly credited to the new session would show in the
        // check below.
        m_service->releaseAll();
        QCoreApplication::processEvents();
        QVERIFY(!m_store->sessionExpired());
    }

    void redirectsAreAnswersNotFollowed()
    {
        FakeReadingService::Knob moved;
        moved.path = "/v1/library";
        moved.redirect = "/v1/elsewhere";
        m_service->addKnob(moved);
        try {
            TaskWaiter::wait(m_store->request(u"/v1/library"_s, u"GET"_s));
            QFAIL("a redirect counted as success");
        } catch (const CoreFailure &failure) {
            QCOMPARE(failure.text(), u"请求失败（HTTP 302）"_s);
        }
        // One request means that the target of the redirect was never asked for.
        QCOMPARE(m_service->requests().size(), 1);
    }

    void aStalledAnswerIsAVisibleFailure()
    {
        FakeReadingService::Knob held;
        held.path = "/v1/library";
        held.hold = true;
        m_service->addKnob(held);
        // Nothing in this test releases the held answer, so the 300 ms time-out is what has to end
        // the call.
        m_store->setRequestTimeout(300);
        try {
            TaskWaiter::wait(m_store->request(u"/v1/library"_s, u"GET"_s));
            QFAIL("a time-out went unnoticed");
        } catch (const TransportFailure &failure) {
            QCOMPARE(failure.text(), u"连接澜筑服务超时，请稍后再试"_s);
        }
    }

    // An empty address stands for the running service's own, so the row without an address uses a
    // single space instead. The token with a line break would otherwise add a header line of its
    // own to the request.
    void nothingLeavesWithoutAUsableTokenAndAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty token") << QString() << QString() << u"请先登录澜筑"_s;
        QTest::newRow("token with a line break")
            << QString() << u"tok\r\nX-Evil: 1"_s << u"访问令牌含有无效字符，请重新登录"_s;
        QTest::newRow("plain http elsewhere") << u"http://reading.example.com"_s << u"test-token"_s
                                              << u"服务地址无效：请使用 HTTPS 地址，本机服务可使用 HTTP"_s;
        QTest::newRow("no address") << u" "_s << u"test-token"_s << u"请先登录澜筑"_s;
    }

    void nothingLeavesWithoutAUsableTokenAndAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        QFETCH(QString, text);
        const auto store = storeFor(address.isEmpty() ? m_service->url() : address, token);
        try {
            TaskWaiter::wait(store->request(u"/v1/library"_s, u"GET"_s));
            QFAIL("a request went out");
        } catch (const CoreFailure &failure) {
            QCOMPARE(failure.text(), text);
        }
        // In the rows that use the service's own address, this shows that the token was refused
        // before anything was sent.
        QVERIFY(m_service->requests().isEmpty());
    }

    void refusedConnectionIsShownInChinese()
    {
        // The address is read before the service goes. Its port then has no listener, and the
        // connection is refused instead of timing out.
        const QString address = m_service->url();
        m_service.reset();
        const auto store = storeFor(address, u"test-token"_s);
        try {
            TaskWaiter::wait(store->request(u"/v1/library"_s, u"GET"_s));
            QFAIL("no failure without a service");
        } catch (const TransportFailure &failure) {
            QCOMPARE(failure.text(), u"无法连接澜筑服务：连接被拒绝"_s);
        }
        // Puts a service back into the fixture, since cleanup() still runs after this.
        m_service = std::make_unique<FakeReadingService>();
    }

    // Cancelling a call aborts its transfer; it ends with the cancellation, which is never shown.
    void aCancelledCallEndsWithTheCancellation()
    {
        FakeReadingService::Knob held;
        held.path = "/v1/library";
        held.hold = true;
        m_service->addKnob(held);
        // The call gets a copy, yet cancelling through this one reaches it, so the copies share
        // their state.
        const CancelToken cancel;
        HttpClient::Call call;
        call.url = QUrl(m_service->url() + u"/v1/library"_s);
        call.cancel = cancel;
        const HttpClient client(m_store->network());
        auto sending = client.send(call);
        // Cancelling before the service holds the request would test a call that had not really
        // begun its transfer.
        QTRY_COMPARE(m_service->heldCount(), 1);
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(Cancellation, TaskWaiter::wait(std::move(sending)));
    }

    // A call given up once its transfer is over, while its last compressed bytes wait to be
    // inflated, ends with the cancellation too: not with the answer once the worker gets to it.
    void aCallCancelledWhileItsAnswerInflatesEndsCancelled()
    {
        // A mebibyte of spaces shrinks to very little, so the transfer is over quickly and
        // inflating is the only step left to wait for.
        const QByteArray compressed = gzipped(QByteArray(1 << 20, ' ') + "{}");
        FakeReadingService::Knob knob = rawKnob("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                + QByteArray::number(compressed.size()) + "\r\n\r\n" + compressed,
            FakeReadingService::RawEnd::Close);
        knob.path = "/v1/library";
        m_service->addKnob(knob);
        const CancelToken cancel;
        HttpClient::Call call;
        call.url = QUrl(m_service->url() + u"/v1/library"_s);
        call.cancel = cancel;
        // A manager of its own makes sure that the only reply found among its children below
        // belongs to this call.
        QNetworkAccessManager network;
        const HttpClient client(&network);
        // With the pool held the worker cannot inflate: the call waits for it after the transfer.
        HeldPool held;
        // Watches instead of waiting, because the test has to act while the call is still pending.
        const std::shared_ptr<TaskWaiter::Ending> ending = TaskWaiter::watch(client.send(call));
        // The transfer is finished, yet the call has not ended: the state between the network and
        // the worker that this test is about.
        QTRY_VERIFY(!network.findChildren<QNetworkReply *>().isEmpty()
            && network.findChildren<QNetworkReply *>().constFirst()->isFinished());
        QVERIFY(!ending->ended);
        // The order matters. If the pool were released first, the worker could finish and the call
        // could return its answer before the cancellation came.
        cancel.cancel();
        held.release();
        QTRY_VERIFY(ending->ended);
        QVERIFY(ending->failure);
        QVERIFY_THROWS_EXCEPTION(Cancellation, std::rethrow_exception(ending->failure));
    }

    void aCallWhoseManagerGoesEndsCancelled_data()
    {
        QTest::addColumn<bool>("storeGoes");
        QTest::newRow("the manager goes") << false;
        QTest::newRow("the store that owns it goes") << true;
    }

    // Qt deletes a manager's replies unfinished when it goes. A call waiting on one still ends, as
    // cancelled, instead of waiting for ever (the quiet time-out and the deadline went with it).
    void aCallWhoseManagerGoesEndsCancelled()
    {
        QFETCH(bool, storeGoes);
        FakeReadingService::Knob held;
        held.path = "/v1/library";
        held.hold = true;
        m_service->addKnob(held);
        std::shared_ptr<TaskWaiter::Ending> ending;
        auto network = std::make_unique<QNetworkAccessManager>();
        if (storeGoes) {
            ending = TaskWaiter::watch(m_store->request(u"/v1/library"_s, u"GET"_s));
        } else {
            HttpClient::Call call;
            call.url = QUrl(m_service->url() + u"/v1/library"_s);
            const HttpClient client(network.get());
            ending = TaskWaiter::watch(client.send(call));
        }
        // The reply has to exist and be waiting before its manager is destroyed; a call that had
        // not started would prove nothing.
        QTRY_COMPARE(m_service->heldCount(), 1);
        QVERIFY(!ending->ended);
        if (storeGoes)
            m_store.reset();
        else
            network.reset();
        // The end may need a turn of the event loop after the reset, so it is waited for. A call
        // that never ended would fail here instead of hanging the run.
        QTRY_VERIFY(ending->ended);
        QVERIFY(ending->failure);
        QVERIFY_THROWS_EXCEPTION(Cancellation, std::rethrow_exception(ending->failure));
    }

    // The library calls, the account calls and the sign-out all go through the one HTTP client:
    // the same answer or breakdown is the same outcome for each, with each layer's own texts on top.
    // A transfer that breaks after its status line is no answer, whatever that status said.
    void sendersShareOneClient_data()
    {
        using RawEnd = FakeReadingService::RawEnd;
        QTest::addColumn<FakeReadingService::Knob>("knob");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("transport");
        QTest::addColumn<bool>("revoked");

        // Makes a well-formed answer from status, body and an optional redirect. Rows that need a
        // broken or compressed transfer write the bytes themselves through rawKnob().
        const auto answer = [](int status, QByteArray body, QByteArray redirect = {}) {
            FakeReadingService::Knob knob;
            knob.status = status;
            knob.body = std::move(body);
            knob.redirect = std::move(redirect);
            return knob;
        };
        // Announces 64 bytes of body but carries two, so the transfer is incomplete however the
        // connection then ends, although the status line said 200.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"";
        const QString broken = u"澜筑服务意外断开了连接"_s;
        const QString timedOut = u"连接澜筑服务超时，请稍后再试"_s;
        const QString tooLarge = u"服务返回的数据过大"_s;
        const QByteArray said = "{\"error\":\"服务这样说\"}";

        // The last column is the sign-out's view: 204 and 401 count as the session being revoked,
        // while a plain 200 does not.
        QTest::newRow("200") << answer(200, "{}") << QString() << QString() << false << false;
        QTest::newRow("204") << answer(204, {}) << QString() << QString() << false << true;
        QTest::newRow("401") << answer(401, {}) << u"请求失败（HTTP 401）"_s << u"账号请求失败（HTTP 401）"_s << false
                             << true;
        // The two layers part here: the library passes on the service's text, the account layer
        // puts its own in its place.
        QTest::newRow("403") << answer(403, said) << u"服务这样说"_s
                             << u"书库服务拒绝了访问，请检查当前网络是否已获准。"_s << false << false;
        QTest::newRow("500 with text") << answer(500, said) << u"服务这样说"_s << u"服务这样说"_s << false << false;
        QTest::newRow("302") << answer(302, {}, "https://elsewhere.example/") << u"请求失败（HTTP 302）"_s
                             << u"账号请求失败（HTTP 302）"_s << false << false;
        QTest::newRow("reset after the status line")
            << rawKnob(head, RawEnd::Reset) << broken << broken << true << false;
        QTest::newRow("closed before Content-Length")
            << rawKnob(head, RawEnd::Close) << broken << broken << true << false;
        // Qt 6.4 reads no further than a broken chunk; a connection closed right after it may pass
        // for the end of the body, which only the decoding of the cut body then notices.
        QTest::newRow("broken chunked encoding")
            << rawKnob("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{\"\r\n-5\r\n", RawEnd::Stall)
            << timedOut << timedOut << true << false;
        QTest::newRow("stalled mid-body") << rawKnob(head, RawEnd::Stall) << timedOut << timedOut << true << false;
        // Bytes that keep trickling in every 20 ms never let a quiet time-out of 600 ms run out.
        // The 1200 ms deadline for the whole call has to end this one.
        QTest::newRow("dripping") << rawKnob("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", RawEnd::Stall, 20)
                                  << timedOut << timedOut << true << false;
        // Announces a gibibyte, sends none of it and stalls. Being told that it is too large, not
        // that it timed out, shows that the announced length is judged before the body comes.
        QTest::newRow("announced too large")
            << rawKnob("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", RawEnd::Stall) << tooLarge
            << tooLarge << true << false;
        // Has no length to judge, so the 5 MiB are counted as they arrive, against a bound of 4
        // MiB for the plan.
        QTest::newRow("delivered too large")
            << rawKnob("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(5 << 20, ' '), RawEnd::Close)
            << tooLarge << tooLarge << true << false;

        // The client inflates what it asked to be compressed: a body that does not inflate whole is
        // no answer, and the bound counts what the body becomes.
        const QString damaged = u"澜筑服务的响应已损坏，请稍后再试"_s;
        const QByteArray compressed = gzipped(QByteArray(20000, ' ') + "{}");
        const auto compressedAnswer = [](const QByteArray &encoding, const QByteArray &body) {
            return "HTTP/1.1 200 OK\r\nContent-Encoding: " + encoding
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        QTest::newRow("gzip") << rawKnob(compressedAnswer("gzip", compressed), RawEnd::Close) << QString() << QString()
                              << false << false;
        // qCompress() puts four bytes of length in front of the zlib stream. HTTP's deflate is the
        // bare zlib stream, so they are cut off.
        QTest::newRow("deflate") << rawKnob(compressedAnswer("deflate", qCompress("{}").mid(4)), RawEnd::Close)
                                 << QString() << QString() << false << false;
        QTest::newRow("does not inflate") << rawKnob(compressedAnswer("gzip", "not gzip at all"), RawEnd::Close)
                                          << damaged << damaged << true << false;
        // The body is valid gzip under another label. The label decides: the client does not try
        // to guess the format.
        QTest::newRow("an encoding never asked for")
            << rawKnob(compressedAnswer("br", compressed), RawEnd::Close) << damaged << damaged << true << false;
        // The full length is announced and half of it sent, so the missing bytes already show at
        // the HTTP level and the call ends as a broken connection.
        QTest::newRow("gzip cut short") << rawKnob("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                + QByteArray::number(compressed.size()) + "\r\n\r\n" + compressed.left(compressed.size() / 2),
            RawEnd::Close) << broken << broken
                                        << true << false;
        // The same half, but framed as one complete chunk, its size in hexadecimal, with the
        // closing zero chunk. For HTTP this body is whole; that the gzip stream never ends shows
        // only while inflating, hence the other text.
        QTest::newRow("gzip cut short in whole chunks") << rawKnob(
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                + QByteArray::number(compressed.size() / 2, 16) + "\r\n" + compressed.left(compressed.size() / 2)
                + "\r\n0\r\n\r\n",
            RawEnd::Close) << damaged << damaged << true << false;
        // Only a few kilobytes cross the wire, so a check on Content-Length alone would let this
        // through. The inflated 5 MiB are what passes the bound.
        QTest::newRow("inflates past the bound")
            << rawKnob(compressedAnswer("gzip", gzipped(QByteArray(5 << 20, ' '))), RawEnd::Close) << tooLarge
            << tooLarge << true << false;
    }

    // An answer past its call's bound, from a service that sends as fast as it can or small and
    // inflating a thousandfold: memory stays near the call's bound, and the user is told the answer
    // was too large, not that it timed out.
    void anAnswerPastItsBoundStaysNearIt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("compressed");
        const QString picture = u"/v1/assets/"_s + QString(64, u'a');
        const QString plan = u"/v1/captures/plan"_s;
        const qint64 planBound = qint64(4) * 1024 * 1024;
        QTest::newRow("picture, 32 MiB, a fast stream") << picture << LibraryStore::pictureSizeLimit << false;
        QTest::newRow("capture plan, 4 MiB, a fast stream") << plan << planBound << false;
        QTest::newRow("picture, 32 MiB, inflating") << picture << LibraryStore::pictureSizeLimit << true;
        QTest::newRow("capture plan, 4 MiB, inflating") << plan << planBound << true;
    }

    void anAnswerPastItsBoundStaysNearIt()
    {
        QFETCH(QString, path);
        QFETCH(qint64, bound);
        QFETCH(bool, compressed);
        // Declared before the store that connects to it, so the store is destroyed first and its
        // connection closes. The stream's destructor can then join its thread; in the opposite
        // order it would wait for a client that is still there. In the compressed rows nobody
        // connects.
        FastStream stream;
        std::unique_ptr<LibraryStore> fast;
        LibraryStore *store = m_store.get();
        if (compressed) {
            // Half a gibibyte in half a megabyte, made once for the rows.
            static const QByteArray bomb = gzippedZeros(qint64(512) << 20);
            QVERIFY(bomb.size() < (1 << 20));
            FakeReadingService::Knob knob = rawKnob("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                    + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb,
                FakeReadingService::RawEnd::Close);
            knob.path = "/v1/*";
            m_service->addKnob(knob);
        } else {
            // Port 0 means the server could not be set up.
            QVERIFY(stream.port());
            fast = storeFor(u"http://127.0.0.1:%1"_s.arg(stream.port()), u"test-token"_s);
            store = fast.get();
        }
        // A main thread that has other work, as the application's has: Qt's network thread reads on
        // meanwhile, at the speed of the connection.
        const BusyTurns busy(50);
        // Created after the body and the store are ready, so that the growth covers the call and
        // not the preparations.
        PeakMemory peak;
        if (!peak.usable())
            QSKIP("the kernel does not let this process reset its peak memory");
        const std::optional<QJsonObject> body = path.startsWith("/v1/assets/"_L1)
            ? std::nullopt
            : std::optional(QJsonObject {{"url"_L1, "https://a.example"_L1}});
        const Seen result = seen([&] {
            TaskWaiter::wait(store->request(path, path.startsWith("/v1/assets/"_L1) ? u"GET"_s : u"POST"_s, body));
        });
        // Read straight after the call, before the test allocates anything else of note.
        const qint64 growth = peak.growth();
        qInfo("bound %lld MiB, %lld MiB sent, peak growth %lld MiB", bound >> 20, stream.sent() >> 20, growth >> 20);
        QCOMPARE(result.text, u"服务返回的数据过大"_s);
        QVERIFY(result.transport);
        // For the plan the limit is 2 * 4 + 32 = 40 MiB, for a picture 2 * 32 + 32 = 96 MiB, each
        // plus the allocator's slack. Gathering the whole answer first would go far beyond either:
        // the inflated body alone is 512 MiB.
        QVERIFY2(growth < 2 * bound + (qint64(32) << 20) + PeakMemory::allocatorSlack,
            qPrintable(QString::number(growth >> 20) + u" MiB"_s));
    }

    // A large body arrives byte for byte as sent. One that announces its length is gathered in
    // room a worker thread writes first, ahead of the bytes, none of which the worker overwrites. A
    // compressed one is inflated on a worker beside the transfer, more of it arriving than the
    // worker is given at once, however the service frames it.
    void aLargeBodyArrivesAsSent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("original");

        // The values run from 1 to 251 and never reach zero, so a byte wiped by a worker writing
        // zeros would show. The term i / 4093 shifts the pattern along the way; without it the
        // bytes would repeat every 251 and a block moved by that distance would pass unnoticed.
        QByteArray picture(20 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < picture.size(); ++i)
            picture[i] = char(1 + (i * 7 + i / 4093) % 251);
        QTest::newRow("as it is") << "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                + QByteArray::number(picture.size()) + "\r\n\r\n"
                                  << picture << picture;

        // Text that hardly compresses, so that megabytes of it come over the wire, between runs that
        // compress a thousandfold.
        QByteArray original;
        // A fixed start makes the text the same in every run. The arithmetic wraps at 32 bits, and
        // the top four bits pick one of 16 characters: a state of 0xA0000000 gives index 10, the
        // letter a.
        quint32 state = 20261218;
        // Each round adds a mebibyte of noise and one of braces, so ten rounds make 20 MiB. The
        // noise holds four bits of information in each byte and shrinks to about half, some 5 MiB
        // in all, which is what the check for more than 4 MiB below relies on.
        while (original.size() < (20 << 20)) {
            QByteArray noise(1 << 20, Qt::Uninitialized);
            for (char &c : noise) {
                state = state * 1664525u + 1013904223u;
                c = "0123456789abcdef"[state >> 28];
            }
            original += noise + QByteArray(1 << 20, '{');
        }
        const QByteArray gzip = gzipped(original);
        QVERIFY(gzip.size() > (4 << 20));
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        const auto announced = [](const QByteArray &body) {
            return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        };
        QByteArray chunks;
        // Chunk sizes are written in hexadecimal: 300000 becomes 493e0, and the last chunk holds
        // whatever is left. The borders fall anywhere in the gzip stream, so the inflater must
        // carry its state from one piece to the next.
        for (qsizetype at = 0; at < gzip.size(); at += 300000)
            chunks += QByteArray::number(std::min<qsizetype>(300000, gzip.size() - at), 16) + "\r\n"
                + gzip.mid(at, 300000) + "\r\n";
        chunks += "0\r\n\r\n";
        const qsizetype half = original.size() / 2;
        // Gzip allows several members one after another, and their contents join up. An inflater
        // that stopped at the end of the first would return only half the text.
        const QByteArray members = gzipped(original.left(half)) + gzipped(original.mid(half));
        const QByteArray zlib = qCompress(original).mid(4);

        QTest::newRow("gzip") << ok + "Content-Encoding: gzip\r\n" + announced(gzip) << gzip << original;
        QTest::newRow("gzip in chunks") << ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        << chunks << original;
        QTest::newRow("gzip in two members") << ok + "Content-Encoding: gzip\r\n" + announced(members) << members
                                             << original;
        QTest::newRow("deflate") << ok + "Content-Encoding: deflate\r\n" + announced(zlib) << zlib << original;
    }

    void aLargeBodyArrivesAsSent()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, original);
        FakeReadingService::Knob knob = rawKnob(head + sent, FakeReadingService::RawEnd::Close);
        knob.path = "/v1/assets/*";
        m_service->addKnob(knob);
        const ServiceReply reply
            = TaskWaiter::wait(m_store->request(u"/v1/assets/"_s + QString(64, u'a'), u"GET"_s));
        QCOMPARE(reply.status, 200);
        // The size is compared first, so a truncated body is reported by its length before the
        // contents are looked at.
        QCOMPARE(reply.body.size(), original.size());
        QVERIFY(reply.body == original);
    }

    // Room for an announced length is made ready only a little ahead of what arrived: an answer
    // that announces far more than it sends takes memory for what it sent.
    void anAnswerThatAnnouncesMoreThanItSendsTakesLittle()
    {
        // Announces 200 MiB, sends 6 and then goes silent. The expected text is the time-out, so
        // the announced length must lie within what this call allows; otherwise it would be
        // refused at once and no room would ever be made.
        FakeReadingService::Knob knob = rawKnob(
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(200 << 20) + "\r\n\r\n"
                + QByteArray(6 << 20, 'x'),
            FakeReadingService::RawEnd::Stall);
        knob.path = "/v1/library";
        m_service->addKnob(knob);
        m_store->setRequestTimeout(600);
        PeakMemory peak;
        if (!peak.usable())
            QSKIP("the kernel does not let this process reset its peak memory");
        const Seen result = seen([&] { TaskWaiter::wait(m_store->request(u"/v1/library"_s, u"GET"_s)); });
        const qint64 growth = peak.growth();
        QCOMPARE(result.text, u"连接澜筑服务超时，请稍后再试"_s);
        // 48 MiB leaves space for the 6 MiB received and some room ahead of them, but is well
        // below the 200 MiB that were announced.
        QVERIFY2(growth < (qint64(48) << 20) + PeakMemory::allocatorSlack,
            qPrintable(QString::number(growth >> 20) + u" MiB"_s));
    }

    // The whole-call deadline runs on the task clock: a held answer fails as timed out the moment
    // the clock passes the deadline, and not a moment before.
    void theDeadlineRunsOnTheTaskClock()
    {
        using namespace std::chrono_literals;
        FakeTaskClock clock;
        // The store keeps using this clock, which lives on the test's stack, so it is detached
        // again at the end, before the clock goes.
        m_store->setTaskClock(&clock);
        m_store->setRequestDeadline(5000);
        FakeReadingService::Knob held;
        held.path = "/v1/captures/plan";
        held.hold = true;
        m_service->addKnob(held);
        QSignalSpy heldAnswers(m_service.get(), &FakeReadingService::answerHeld);
        bool done = false;
        Seen result;
        // The lambda captures nothing on purpose: its closure is gone after this statement while
        // the coroutine goes on, so captures would dangle. Parameters live in the coroutine's
        // frame, and the two references point to locals of the test.
        auto calling = [](LibraryStore *store, bool &finished, Seen &outcome) -> QCoro::Task<> {
            try {
                std::optional<QJsonObject> plan = QJsonObject {{"url"_L1, "https://example.org/a"_L1}};
                co_await store->request(u"/v1/captures/plan"_s, u"POST"_s, std::move(plan));
            } catch (const TransportFailure &failure) {
                outcome = {failure.text(), true};
            } catch (const UserFacingError &error) {
                outcome = {error.text(), false};
            }
            // Reached after a normal return and after either handler, so done means that the call
            // ended, not that it succeeded.
            finished = true;
        }(m_store.get(), done, result);
        QVERIFY(heldAnswers.wait());
        // The deadline is the one thing waiting on this clock. Checking it before the clock moves
        // makes sure that it is armed, since time advanced earlier would not count towards it.
        QCOMPARE(clock.waiting(), (QList<FakeTaskClock::Duration> {5000ms}));
        clock.advance(4999ms);
        // Gives a deadline that fired too early the chance to finish the call, which the next
        // check would then catch. The last millisecond completes the 5000.
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(1ms);
        QTRY_VERIFY(done);
        QCOMPARE(result.text, u"连接澜筑服务超时，请稍后再试"_s);
        QVERIFY(result.transport);
        m_service->releaseAll();
        m_store->setTaskClock(nullptr);
    }

    void sendersShareOneClient()
    {
        QFETCH(FakeReadingService::Knob, knob);
        QFETCH(QString, library);
        QFETCH(QString, account);
        QFETCH(bool, transport);
        QFETCH(bool, revoked);
        // The wildcard replaces any path in the row, so the same answer meets the library call,
        // the account call and the sign-out.
        knob.path = "/v1/*";
        m_service->addKnob(knob);
        // The quiet time-out is shorter than the deadline, so a silent connection ends by the
        // first and one that keeps trickling by the second.
        m_store->setRequestTimeout(600);
        m_store->setRequestDeadline(1200);

        const std::optional<QJsonObject> plan = QJsonObject {{"url"_L1, "https://example.org/a"_L1}};
        const Seen fromLibrary
            = seen([&] { TaskWaiter::wait(m_store->request(u"/v1/captures/plan"_s, u"POST"_s, plan)); });
        QCOMPARE(fromLibrary.text, library);
        QCOMPARE(fromLibrary.transport, transport);
        // Of all the rows, only the 401 may expire the session; no broken transfer may do so, even
        // one whose status line said 200.
        QCOMPARE(m_store->sessionExpired(), knob.status == 401);

        // The account panel shows its own words for a transport failure, and the texts of the
        // account layer for everything else.
        const Seen fromAccounts
            = seen([&] { TaskWaiter::wait(m_store->accounts().sendEmailCode(u"a@example.org"_s, QString(), true)); });
        QCOMPARE(fromAccounts.text, account);
        QCOMPARE(fromAccounts.transport, transport);

        // Comes last because it clears the token, which the two calls before it should still have.
        const Seen fromSignOut = seen([&] { TaskWaiter::wait(m_store->accounts().logoutDevice()); });
        QCOMPARE(fromSignOut.text,
            revoked ? QString() : u"本机已退出。服务端未确认撤销，会话到期后将自动失效。"_s);
        // The device is signed out locally in every row, whether or not the service confirmed it;
        // the text alone tells the user about the difference. A single logout request shows that a
        // failed one is not repeated.
        QVERIFY(m_store->token().isEmpty());
        QCOMPARE(m_service->requests("POST", "/v1/auth/logout").size(), 1);
    }
};

// Runs on a QCoreApplication, so the tests need an event loop but no display. The generated moc
// code is included after it because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestRequestLayer)
#include "tst_requestlayer.moc"
