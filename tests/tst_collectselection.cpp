// `zarnel --collect-link` without a text, as the desktop entry's action runs it, on a real X
// display: it takes the PRIMARY selection, or the clipboard when no web link is selected, and shows
// a refusal as a desktop notification. The test owns the selection and the clipboard on a virtual
// display (Xvfb) of its own.
#include "CollectLinkRun.h"
#include "FakeNotifications.h"
#include "RuntimeFolder.h"
#include "Shell/InstanceChannel.h"
#include "Window/CollectLinkCommand.h"
#include "Window/LinkService.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString zarnel = QStringLiteral(ZARNEL_BINARY);

// Xvfb on the first free display, for as long as the test runs.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipe[0]);
            const std::string fd = std::to_string(pipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        if (m_pid < 0) {
            ::close(pipe[0]);
            return;
        }
        // Xvfb writes the display's number once it accepts clients.
        std::string number;
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(pipe[0]);
        if (!number.empty())
            m_name = ":" + number;
    }

    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Empty when Xvfb could not be started.
    const std::string &name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace

class TestCollectSelection : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeFolder> m_runtime;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("no X display: Xvfb could not be started");
    }

    void init()
    {
        m_runtime = std::make_unique<RuntimeFolder>();
        QVERIFY(m_runtime->isValid());
    }

    void cleanup() { m_runtime.reset(); }

    void selectionOrClipboard_data()
    {
        QTest::addColumn<QString>("selection"); // "-": nothing selected
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("waiting");   // a link the window has not dealt with yet
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("refusal");
        const QString none;
        const QString copied = u"https://example.org/copied"_s;
        const QString first = u"https://example.org/first"_s;
        QTest::newRow("nothing selected: the clipboard")
            << u"-"_s << u"复制的链接 "_s + copied << none << copied << none;
        QTest::newRow("blank selection: the clipboard") << u" \n "_s << copied << none << copied << none;
        QTest::newRow("the selection first")
            << u"选中的 https://example.org/selected"_s << copied << none << u"https://example.org/selected"_s
            << none;
        // What was last selected is mostly words; the link was copied.
        QTest::newRow("words selected: the clipboard")
            << u"随便选中的几个字"_s << u"复制的链接 "_s + copied << none << copied << none;
        QTest::newRow("no web link selected: the clipboard")
            << u"ftp://files.example/a https://user@example.org/b"_s << copied << none << copied << none;
        QTest::newRow("words selected and copied") << u"选中的字"_s << u"复制的字"_s << none << none
                                                   << LinkService::noLinkText();
        QTest::newRow("neither") << u"-"_s << none << none << none << LinkService::noLinkText();
        QTest::newRow("a link still waits") << u"-"_s << copied << first << first << LinkService::busyText();
    }

    // Refusals go to standard error and, since nobody reads that from the desktop's action, to a
    // desktop notification.
    void selectionOrClipboard()
    {
        QFETCH(QString, selection);
        QFETCH(QString, clipboard);
        QFETCH(QString, waiting);
        QFETCH(QString, refusal);
        QClipboard *board = QGuiApplication::clipboard();
        QVERIFY(board->supportsSelection());
        if (selection == u"-"_s)
            board->clear(QClipboard::Selection);
        else
            board->setText(selection, QClipboard::Selection);
        if (clipboard.isEmpty())
            board->clear(QClipboard::Clipboard);
        else
            board->setText(clipboard, QClipboard::Clipboard);

        FakeNotifications notifications;
        QVERIFY(notifications.isReady());
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        LinkService service;
        service.serve(channel);
        if (!waiting.isEmpty())
            QVERIFY(!service.collectLink(waiting));
        const CollectLinkRun run = CollectLinkRun::of(zarnel, {}, notifications.address());
        QTEST(service.incoming().value_or(QString()), "incoming");
        QCOMPARE(run.exitCode, refusal.isEmpty() ? 0 : 1);
        QCOMPARE(run.errors, refusal);
        if (refusal.isEmpty()) {
            QVERIFY(notifications.received().isEmpty());
            return;
        }
        QCOMPARE(notifications.received().size(), 1);
        QCOMPARE(notifications.received().first().summary, CollectLinkCommand::refusedSummary());
        QCOMPARE(notifications.received().first().body, refusal);
    }
};

int main(int argc, char *argv[])
{
    // The display comes first: the application object connects to it.
    const VirtualDisplay display;
    if (!display.name().empty()) {
        qputenv("DISPLAY", display.name().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        std::fputs("Xvfb could not be started\n", stderr);
    }
    QApplication application(argc, argv);
    TestCollectSelection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_collectselection.moc"
