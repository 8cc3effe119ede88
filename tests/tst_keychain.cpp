/*
 * Checks how a device session is saved, loaded and deleted through Credential, first on the
 * session's real Secret Service and then on a fake store made to fail. The executable plays two
 * parts: main runs the tests, unless the probe variable is set, in which case it acts as a child
 * that reports what the keychain looks like without a session bus. Both parts share one keychain
 * item, because the variable's value carries the service name. Saving a session whose token is
 * empty is the request to delete it.
 */
#include "Accounts/Credential.h"
#include "Accounts/KeychainCredentialStore.h"
#include "FakeCredentialStore.h"
#include "Core/CoreFailure.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The child run of this executable: the keychain seen without any session bus.
constexpr auto probeVariable = "QUASTEN_KEYCHAIN_PROBE";

const QString address = u"https://reading.example.com"_s;

// Only the token and address vary, so two sessions built from equal arguments encode to the same
// JSON, which the comparisons below rely on.
SavedDeviceSession session(const QString &token, const QString &serviceURL = address)
{
    return SavedDeviceSession {serviceURL, token,
        BookAccount {u"user-1"_s, u"library-1"_s, u"读者@example.com"_s, false, true},
        QString(64, u'e'), std::nullopt};
}

// The text of the CoreFailure `save` throws, or empty text when it succeeds.
QCoro::Task<QString> saveFailure(CredentialStore &store, SavedDeviceSession value)
{
    // Only CoreFailure becomes text; any other exception leaves through the task and is not
    // mistaken for a refused save.
    try {
        co_await Credential::save(store, std::move(value));
    } catch (const CoreFailure &failure) {
        co_return failure.text();
    }
    co_return QString();
}

Credential::Loaded load(CredentialStore &store, const QString &serviceURL = address)
{
    // waitFor runs an event loop until the task ends, which keeps the tests sequential but needs
    // an application object to exist first.
    return QCoro::waitFor(Credential::load(store, serviceURL));
}

// Sessions are compared as JSON bytes. A missing one gives an empty array, so the comparison fails
// instead of reading an empty optional.
QByteArray encoded(const std::optional<SavedDeviceSession> &value)
{
    return value ? Json::encode(*value) : QByteArray();
}

int probe(const QString &service)
{
    KeychainCredentialStore store(service);
    const Credential::Loaded loaded = load(store);
    const QString status = loaded.status == Credential::Status::Unavailable ? u"unavailable"_s
        : loaded.status == Credential::Status::Absent                      ? u"absent"_s
                                                                           : u"found"_s;
    // A braced list is evaluated left to right: the delete is tried before the write, and each
    // line stays empty if its save succeeds.
    const QStringList lines {status, QCoro::waitFor(saveFailure(store, session(QString()))),
        QCoro::waitFor(saveFailure(store, session(u"other-token"_s)))};
    // withoutSessionBus reads these lines by position, so their order and number must match there.
    const QByteArray out = lines.join(u'\n').toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Refused operations are reported in the text, not in the exit code; a non-zero code therefore
    // means the child itself broke.
    return 0;
}

} // namespace

class TestKeychain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The Secret Service of the test session.
    void nothingSavedIsAbsent();
    void emptyTokenWithoutItemIsQuiet();
    void saveAndLoad();
    void secondSaveReplaces();
    void emptyTokenDeletes();
    void otherContentIsNoSession();
    void withoutSessionBus();

    // The rules on top of any store.
    void failedReadIsUnavailable();
    void failedWriteThrows();
    void failedDeleteThrows();

private:
    QString m_service;
    std::unique_ptr<KeychainCredentialStore> m_store;
};

void TestKeychain::init()
{
    // A service name of its own per test, so nothing a test leaves behind meets another.
    m_service = u"org.zarnel.Zarnel.test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_store = std::make_unique<KeychainCredentialStore>(m_service);
}

void TestKeychain::cleanup()
{
    // Runs after a failed test too, so no item stays behind under the random name. The outcome is
    // ignored because many tests leave nothing to remove.
    QCoro::waitFor(m_store->remove(Credential::account()));
    m_store.reset();
}

void TestKeychain::nothingSavedIsAbsent()
{
    const Credential::Loaded loaded = load(*m_store);
    QCOMPARE(loaded.status, Credential::Status::Absent);
    QVERIFY(!loaded.session);
}

void TestKeychain::emptyTokenWithoutItemIsQuiet()
{
    // Deleting what is not there counts as success: the empty text means nothing was thrown.
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, session(QString()))), QString());
    QCOMPARE(load(*m_store).status, Credential::Status::Absent);
}

void TestKeychain::saveAndLoad()
{
    const SavedDeviceSession saved = session(u"token-1"_s);
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, saved)), QString());

    const Credential::Loaded loaded = load(*m_store);
    QCOMPARE(loaded.status, Credential::Status::Found);
    QCOMPARE(encoded(loaded.session), Json::encode(saved));

    // Another address never gets this session, not even one that differs only in form.
    for (const QString &other : {u"https://other.example.com"_s, address + u'/', address.toUpper()}) {
        // The read itself works, so the answer is Absent and not Unavailable. A trailing slash or
        // upper case is enough to miss: addresses are matched exactly.
        const Credential::Loaded elsewhere = load(*m_store, other);
        QCOMPARE(elsewhere.status, Credential::Status::Absent);
        QVERIFY(!elsewhere.session);
    }

    // The item holds the session's JSON.
    const CredentialStore::Item item = QCoro::waitFor(m_store->read(Credential::account()));
    QCOMPARE(item.outcome, CredentialStore::Outcome::Done);
    QCOMPARE(item.data, Json::encode(saved));
}

void TestKeychain::secondSaveReplaces()
{
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, session(u"token-1"_s))), QString());
    // The newline belongs to the token; trimming it anywhere on the way would fail the comparison
    // below.
    const SavedDeviceSession second = session(u"token-2\n"_s);
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, second)), QString());
    QCOMPARE(encoded(load(*m_store).session), Json::encode(second));
}

void TestKeychain::emptyTokenDeletes()
{
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, session(u"token-1"_s))), QString());
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, session(QString()))), QString());
    QCOMPARE(load(*m_store).status, Credential::Status::Absent);
    // load also answers Absent for content it cannot use, so only a direct read proves that the
    // item is gone.
    QCOMPARE(QCoro::waitFor(m_store->read(Credential::account())).outcome, CredentialStore::Outcome::NotFound);
}

void TestKeychain::otherContentIsNoSession()
{
    // A bare token, as no version of this program has written it here.
    QCOMPARE(QCoro::waitFor(m_store->write(Credential::account(), "token-1\n")), CredentialStore::Outcome::Done);
    QCOMPARE(load(*m_store).status, Credential::Status::Absent);
    // The next save writes the JSON form over it.
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, session(u"token-2"_s))), QString());
    QCOMPARE(load(*m_store).status, Credential::Status::Found);
}

void TestKeychain::withoutSessionBus()
{
    const SavedDeviceSession saved = session(u"token-1"_s);
    QCOMPARE(QCoro::waitFor(saveFailure(*m_store, saved)), QString());

    // Dropping the bus address is not enough: D-Bus clients may also look for a socket in the
    // runtime directory or start a bus through the display. An empty directory and no display
    // close those ways.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DBUS_SESSION_BUS_ADDRESS"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        environment.remove(name);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(QString::fromLatin1(probeVariable), m_service);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The final newline adds a fourth, empty part. value() gives empty text for a missing line, so
    // short output fails as a mismatch.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.value(0), u"unavailable"_s);
    QCOMPARE(lines.value(1), u"无法从钥匙串清除设备会话"_s);
    QCOMPARE(lines.value(2), u"无法将访问令牌存入钥匙串"_s);

    // Nothing was deleted or replaced.
    const Credential::Loaded loaded = load(*m_store);
    QCOMPARE(loaded.status, Credential::Status::Found);
    QCOMPARE(encoded(loaded.session), Json::encode(saved));
}

void TestKeychain::failedReadIsUnavailable()
{
    FakeCredentialStore fake;
    fake.items.insert(Credential::account(), Json::encode(session(u"token-1"_s)));
    fake.failReads = true;
    const Credential::Loaded loaded = load(fake);
    QCOMPARE(loaded.status, Credential::Status::Unavailable);
    QVERIFY(!loaded.session);
    QCOMPARE(fake.reads, 1);
    // A failed read must not lead to a clean-up or a rewrite, since a good session may still be
    // stored.
    QCOMPARE(fake.writes + fake.removes, 0);
    QVERIFY(fake.items.contains(Credential::account()));
}

void TestKeychain::failedWriteThrows()
{
    FakeCredentialStore fake;
    const QByteArray before = Json::encode(session(u"token-1"_s));
    fake.items.insert(Credential::account(), before);
    fake.failWrites = true;
    QCOMPARE(QCoro::waitFor(saveFailure(fake, session(u"token-2"_s))), u"无法将访问令牌存入钥匙串"_s);
    QCOMPARE(fake.writes, 1);
    // The old session survives a failed replacement, so it must not be deleted ahead of the write.
    QCOMPARE(fake.items.value(Credential::account()), before);
}

void TestKeychain::failedDeleteThrows()
{
    FakeCredentialStore fake;
    fake.items.insert(Credential::account(), Json::encode(session(u"token-1"_s)));
    fake.failRemoves = true;
    QCOMPARE(QCoro::waitFor(saveFailure(fake, session(QString()))), u"无法从钥匙串清除设备会话"_s);
    QCOMPARE(fake.removes, 1);
    // An empty token takes the delete path alone; a failed delete does not fall back to writing.
    QCOMPARE(fake.writes, 0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Decided before qExec: a child that ran the tests would start a child of its own.
    if (qEnvironmentVariableIsSet(probeVariable))
        return probe(qEnvironmentVariable(probeVariable));
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain.moc"
