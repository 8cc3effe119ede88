// Reading aloud from the bars as the window makes them, against a private speech daemon: one
// connection and one voice list for the whole process, opened at the first "朗读", and bars that go
// away without waiting for the daemon, whatever it does.
#include "ArticleText.h"
#include "FakeTaskClock.h"
#include "LongestTurn.h"
#include "PrivateSpeechDaemon.h"
#include "Reader/Speech/NarrationBar.h"
#include "Reader/Speech/NarrationSettings.h"
#include "Reader/Speech/Narrator.h"
#include "Reader/Speech/SpeechClient.h"
#include "Reader/Speech/SpeechdBackend.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>


using namespace Qt::StringLiterals;

namespace {

// Two parts, short enough to be spoken in a moment.
const Article shortArticle = articleOf({textBlock(u"你好。再见。"_s)});
// Long enough to be still in speech while the test acts on it.
const Article longArticle = articleOf({textBlock(u"今天天气很好，我们一起去公园散步吧，"_s.repeated(100))});

// One bar in a shown window, as the reader page holds it.
struct Bar {
    explicit Bar(const Article &article, SpeechBackend *shared = nullptr)
    {
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        bar = shared ? new NarrationBar(article, std::make_unique<SpeechClient>(*shared), host.get())
                     : new NarrationBar(article, host.get());
        layout->addWidget(bar);
        host->resize(560, 120);
        host->show();
    }

    QPushButton *toggle() const { return bar->findChild<QPushButton *>(u"narration-toggle"_s); }
    QString notice() const { return bar->findChild<QLabel *>(u"narration-notice"_s)->text(); }
    Narrator *narrator() const { return bar->narrator(); }
    void press() const { QTest::mouseClick(toggle(), Qt::LeftButton); }

    std::unique_ptr<QWidget> host;
    NarrationBar *bar = nullptr;
};

// Milliseconds of the longest stretch without a turn of the event loop while the bar goes, and
// for 100 ms after.
qint64 closing(std::unique_ptr<Bar> &bar)
{
    return longestTurn([&bar] {
        bar.reset();
        QTest::qWait(100);
    });
}

// How many connections the daemon listening at `socket` has open: the kernel lists each socket
// it accepted under the address it listens on, connected.
int connections(const QString &socket)
{
    QFile table(u"/proc/net/unix"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    // "Num RefCount Protocol Flags Type St Inode Path"; St 03 is connected.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields.at(5) == "03" && QFile::decodeName(fields.at(7)) == socket)
            ++count;
    }
    return count;
}

} // namespace

class TestReadAloud : public QObject
{
    Q_OBJECT

    PrivateSpeechDaemon m_daemon;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(NarrationSettings::maleKey);
        QSettings().remove(NarrationSettings::rateKey);
    }

    // No daemon at all (a closed port: nothing there, and nothing started in its place): the
    // notice names the daemon, not a missing voice.
    void anAbsentDaemonIsNamed()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QByteArray address = "inet_socket:127.0.0.1:" + QByteArray::number(closed.serverPort());
        closed.close();
        qputenv("SPEECHD_ADDRESS", address);
        auto bar = std::make_unique<Bar>(shortArticle);
        bar->press();
        QTRY_COMPARE_WITH_TIMEOUT(bar->notice(), Narrator::absentNotice.toString(), 30000);
        QCOMPARE(bar->toggle()->text(), u"朗读"_s);
        const qint64 longest = closing(bar);
        // The goal is 50 ms (bench_speech); a loaded machine gets room here.
        QVERIFY2(longest < 250, qPrintable(QString::number(longest)));
    }

    void startDaemon()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.error()));
    }

    // The second "朗读" of the process, after the daemon came: the list is asked for again, the bar
    // shows that it waits, a bar closed meanwhile waits for nothing, and another pressed before the
    // list came speaks once it comes.
    void theFirstReadingWaitsForTheList()
    {
        auto first = std::make_unique<Bar>(shortArticle);
        Bar second(shortArticle);
        // Bars that were never pressed reach nobody.
        QCOMPARE(connections(m_daemon.socketPath()), 0);
        first->press();
        QCOMPARE(first->toggle()->text(), u"暂停"_s);
        QCOMPARE(first->notice(), Narrator::waitingNotice.toString());
        second.press();
        // Closed while the list is still on its way (it comes through the event loop).
        QVERIFY(!second.narrator()->current());
        const qint64 longest = closing(first);
        QVERIFY2(longest < 250, qPrintable(QString::number(longest)));

        QTRY_VERIFY_WITH_TIMEOUT(second.narrator()->current().has_value(), 60000);
        QCOMPARE(second.notice(), QString());
        // The daemon speaks it and tells its end: the next part, then the end of reading.
        QTRY_VERIFY_WITH_TIMEOUT(!second.narrator()->playing(), 30000);
        QCOMPARE(second.notice(), QString());
        QCOMPARE(second.toggle()->text(), u"朗读"_s);
    }

    void oneConnectionForTwoReaders()
    {
        Bar first(longArticle);
        Bar second(longArticle);
        first.press();
        QTRY_VERIFY_WITH_TIMEOUT(first.narrator()->current().has_value(), 30000);
        // The reader leaves for the other one, as the window goes from page to page.
        first.host->hide();
        second.press();
        QTRY_VERIFY_WITH_TIMEOUT(second.narrator()->current().has_value(), 30000);
        QCOMPARE(connections(m_daemon.socketPath()), 1);
    }

    // A daemon stopped mid-speech (SIGSTOP) keeps the connection and answers nothing: reading ends
    // with the notice naming it, the next press says so at once and reads once the daemon answers
    // again, and bars go without waiting, speaking or not.
    void aWedgedDaemonIsNamed()
    {
        FakeTaskClock clock;
        SpeechdBackend speech(clock);
        auto reading = std::make_unique<Bar>(longArticle, &speech);
        auto idle = std::make_unique<Bar>(longArticle, &speech);
        reading->press();
        QTRY_VERIFY_WITH_TIMEOUT(reading->narrator()->current().has_value(), 30000);
        // Once a round trip after the utterance is answered, the daemon has it.
        clock.advance(SpeechdBackend::roundTripInterval);
        QTRY_COMPARE_WITH_TIMEOUT(speech.roundTripsAnswered(), quint64(1), 30000);

        m_daemon.suspend();
        clock.advance(SpeechdBackend::roundTripInterval);
        clock.advance(SpeechdBackend::roundTripDeadline);
        QTRY_COMPARE(reading->notice(), Narrator::notAnsweringNotice.toString());
        QCOMPARE(reading->toggle()->text(), u"朗读"_s);

        // Pressed again while the daemon is still stopped: at once the notice that it does not
        // answer while it is tried again, and no wait of the clock's runs out on it.
        reading->press();
        QCOMPARE(reading->toggle()->text(), u"暂停"_s);
        QCOMPARE(reading->notice(), Narrator::retryingNotice.toString());
        clock.advance(SpeechdBackend::voiceListDeadline);
        QCoreApplication::processEvents();
        QCOMPARE(reading->notice(), Narrator::retryingNotice.toString());
        QVERIFY(reading->narrator()->playing());
        const qint64 idleClosing = closing(idle);
        QVERIFY2(idleClosing < 250, qPrintable(QString::number(idleClosing)));

        // Reading starts once the daemon answers.
        m_daemon.resume();
        QTRY_VERIFY_WITH_TIMEOUT(reading->narrator()->current().has_value(), 30000);
        QCOMPARE(reading->notice(), QString());
        QCOMPARE(reading->toggle()->text(), u"暂停"_s);
        const qint64 longest = closing(reading);
        QVERIFY2(longest < 250, qPrintable(QString::number(longest)));
    }

    void cleanupTestCase()
    {
        m_daemon.kill();
    }
};

QTEST_MAIN(TestReadAloud)
#include "tst_readaloud.moc"
