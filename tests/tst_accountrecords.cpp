/*
 * Checks how the JSON records for accounts, saved sessions and login replies are read and written,
 * and that a request prepared by the shared redirect policy stops at a 302. The record tests
 * decode literal JSON and compare members, or expect a DecodingError where a required member is
 * missing or has the wrong type. The last test alone uses the network, with a server of its own on
 * the loopback interface. The test slots share no state, so each can run by itself.
 */
#include "Core/AccountRedirectPolicy.h"
#include "Accounts/AccountReplies.h"
#include "Accounts/LoginOptions.h"
#include "Accounts/SavedDeviceSession.h"
#include "Accounts/SessionError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Reading the text back as a plain object shows which members were written. QJsonObject::keys() is
// sorted, so expected lists must be alphabetical. Text that is no JSON object gives an empty key
// list and fails the comparison.
QJsonObject keysOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestAccountRecords : public QObject
{
    Q_OBJECT

private slots:
    void bookAccountOptionalMembers()
    {
        const QByteArray minimal = "{\"userId\":\"u1\",\"libraryId\":\"lib1\",\"appleLinked\":false}";
        const BookAccount account = Json::decode<BookAccount>(minimal);
        QVERIFY(!account.email && !account.microsoftLinked);
        // An unset optional must leave out its key altogether, not write null: these three keys
        // are the whole object.
        QCOMPARE(keysOf(Json::encode(account)).keys(), (QStringList {u"appleLinked"_s, u"libraryId"_s, u"userId"_s}));

        // An explicit null and a missing member have to decode to equal records.
        const BookAccount withNull = Json::decode<BookAccount>(
            "{\"userId\":\"u1\",\"libraryId\":\"lib1\",\"appleLinked\":false,\"microsoftLinked\":null,\"email\":null}");
        QCOMPARE(withNull, account);

        // False is an answer and unset is none, so equality must keep the two apart.
        BookAccount linkedFalse = account;
        linkedFalse.microsoftLinked = false;
        QVERIFY(linkedFalse != account);
    }

    void savedDeviceSessionForms()
    {
        const SavedDeviceSession bare {u"https://read.example"_s, u"tok"_s};
        QCOMPARE(keysOf(Json::encode(bare)).keys(), (QStringList {u"serviceURL"_s, u"token"_s}));

        SavedDeviceSession full = bare;
        // The values go by member order: user, library, email, Apple linked, Microsoft linked.
        full.account = BookAccount {u"u1"_s, u"lib1"_s, u"a@example.org"_s, true, true};
        full.cacheScope = QString(64, u'a');
        full.appleUser = u"apple-1"_s;
        const QJsonObject written = keysOf(Json::encode(full));
        // The account is nested as an object of its own under "account", not flattened into the
        // session.
        QCOMPARE(written.value("account"_L1).toObject().value("email"_L1).toString(), u"a@example.org"_s);

        const SavedDeviceSession back = Json::decode<SavedDeviceSession>(Json::encode(full));
        QCOMPARE(back.account, full.account);
        QCOMPARE(back.cacheScope, full.cacheScope);
        QCOMPARE(back.appleUser, full.appleUser);
        // The token is required: an address alone makes no session.
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<SavedDeviceSession>("{\"serviceURL\":\"x\"}"_ba));
    }

    void loginOptions_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("readable");
        QTest::newRow("four required only")
            << "{\"registration\":\"open\",\"microsoft\":true,\"model\":false,\"provider\":\"p\"}"_ba << true;
        QTest::newRow("without provider")
            << "{\"registration\":\"open\",\"microsoft\":true,\"model\":false}"_ba << false;
        QTest::newRow("without registration") << "{\"microsoft\":true,\"model\":false,\"provider\":\"\"}"_ba << false;
        // The text "true" is not converted to a boolean.
        QTest::newRow("flag as text")
            << "{\"registration\":\"open\",\"microsoft\":\"true\",\"model\":false,\"provider\":\"\"}"_ba << false;
        // A null "legacy" counts as absent, while "emailVerification" arrives with a value.
        QTest::newRow("with optionals")
            << "{\"registration\":\"invite\",\"microsoft\":false,\"model\":true,\"provider\":\"p\", \"legacy\":null,\"emailVerification\":true}"_ba
            << true;
    }

    void loginOptions()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, readable);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<LoginOptions>(reply));
            return;
        }
        const LoginOptions options = Json::decode<LoginOptions>(reply);
        QVERIFY(!options.legacy);
        // The expectation comes from the row's own text, which works as long as no row gives this
        // member as null.
        QCOMPARE(options.emailVerification.has_value(), reply.contains("emailVerification"));

        // Options that were never read from a reply offer nothing: registration is closed and both
        // flags are off.
        const LoginOptions defaults;
        QCOMPARE(defaults.registration, u"closed"_s);
        QVERIFY(!defaults.microsoft && !defaults.model && defaults.provider.isEmpty());
    }

    // One login reply feeds two types, and each ignores the members that belong to the other.
    // Without "libraryId" the token can still be read but the account cannot, so a readable token
    // does not prove that the account is complete.
    void loginReplyIsReadTwice()
    {
        const QByteArray smallest = "{\"token\":\"t\",\"userId\":\"u\",\"libraryId\":\"l\",\"appleLinked\":true}";
        QCOMPARE(Json::decode<AccountReply::Device>(smallest).token, u"t"_s);
        QCOMPARE(Json::decode<BookAccount>(smallest).libraryId, u"l"_s);

        const QByteArray withoutLibrary = "{\"token\":\"t\",\"userId\":\"u\",\"appleLinked\":true}";
        QCOMPARE(Json::decode<AccountReply::Device>(withoutLibrary).token, u"t"_s);
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<BookAccount>(withoutLibrary));
    }

    void smallReplies()
    {
        const auto start
            = Json::decode<AccountReply::Start>("{\"url\":\"https://login.example/authorize?x=1\",\"state\":\"s\"}"_ba);
        QCOMPARE(start.url, QUrl(u"https://login.example/authorize?x=1"_s));
        // A relative address is refused, although QUrl itself could parse "/authorize".
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, Json::decode<AccountReply::Start>("{\"url\":\"/authorize\",\"state\":\"s\"}"_ba));
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<AccountReply::Start>("{\"url\":\"https://x\"}"_ba));

        // Both members are optional, so an empty object is a valid response.
        const auto empty = Json::decode<AccountReply::Response>("{}"_ba);
        QVERIFY(!empty.confirm && !empty.linked);
        const auto linked = Json::decode<AccountReply::Response>("{\"confirm\":\"c\",\"linked\":true}"_ba);
        QCOMPARE(linked.confirm, std::optional<QString>(u"c"_s));
        QCOMPARE(linked.linked, std::optional<bool>(true));

        QVERIFY(Json::decode<AccountReply::Preference>("{\"enabled\":true}"_ba).enabled);
        // The number 1 does not pass for true.
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<AccountReply::Preference>("{\"enabled\":1}"_ba));
    }

    void sessionErrorCarriesStatusAndText()
    {
        const SessionError error(302, u"请求失败（HTTP 302）"_s);
        QCOMPARE(error.status(), 302);
        QCOMPARE(error.text(), u"请求失败（HTTP 302）"_s);
        // what() holds the text as UTF-8. The Chinese characters would come out changed if another
        // encoding were used.
        QCOMPARE(QString::fromUtf8(error.what()), error.text());
    }

    // A 302 comes back as the final answer; its Location is never requested, not even when the
    // manager's own policy would follow it.
    void redirectsAreNeverFollowed()
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port; the request's address takes it from
        // serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QByteArray> requestLines;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [&requestLines, socket] {
                    const QByteArray request = socket->readAll();
                    requestLines.append(request.left(request.indexOf("\r\n")));
                    socket->write("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n"
                                  "Connection: close\r\n\r\nmoved");
                    // Disconnecting waits until the written bytes are sent, so the reply is not
                    // cut short.
                    socket->disconnectFromHost();
                });
            }
        });

        QNetworkAccessManager manager;
        // This policy would follow a redirect from http to http, so only what apply() sets on the
        // request can stop it.
        manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/v1/auth/login"_s.arg(server.serverPort())));
        AccountRedirectPolicy::shared().apply(request);
        QVERIFY(&AccountRedirectPolicy::shared() == &AccountRedirectPolicy::shared());

        QNetworkReply *reply = manager.get(request);
        // The spy may come after get(), because finished is emitted from the event loop. That same
        // loop, run by wait(), also lets the server in this thread answer.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        QCOMPARE(reply->readAll(), "moved"_ba);
        // A followed redirect would add a second line, "GET /elsewhere HTTP/1.1".
        QCOMPARE(requestLines, (QList<QByteArray> {"GET /v1/auth/login HTTP/1.1"_ba}));
        reply->deleteLater();
    }
};

QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_accountrecords.moc"
