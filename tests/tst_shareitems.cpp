#include "CommandLineItems.h"
#include "DescriptorAttachment.h"
#include "Share/SharedLink.h"
#include "SharedFile.h"
#include "TaskWaiter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString kindsOf(const SharedItem &item)
{
    QStringList kinds;
    for (const auto &attachment : item.attachments) {
        if (attachment->offers(SharedAttachment::Type::Url))
            kinds.append(u"url"_s);
        if (attachment->offers(SharedAttachment::Type::PlainText))
            kinds.append(u"text"_s);
    }
    return kinds.join(u' ');
}

QString linkText(const std::optional<QUrl> &link)
{
    return link ? SharedLink::text(*link) : QString();
}

// The two ends of a pipe, closed when the test is done with them.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        closeWriter();
        if (read >= 0)
            ::close(read);
    }
    void closeWriter()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

} // namespace

// The shared items of a tavisk run: its arguments, the files they name, and standard input.
class TestShareItems : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_files;

    void write(const QString &name, const QByteArray &content)
    {
        QFile file(QDir(m_files).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Debian's MIME database has no text/uri-list (the name is reserved for drag and drop), so
        // no file is ever typed so there; this scratch data folder plays a system that knows it.
        const QString data = m_home.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data + u"/mime/packages"_s));
        QFile package(data + u"/mime/packages/uri-list.xml"_s);
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/uri-list">
    <comment>URI list</comment>
    <sub-class-of type="text/plain"/>
    <glob pattern="*.uris"/>
  </mime-type>
</mime-info>
)");
        package.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));

        m_files = m_home.filePath(u"files"_s);
        QVERIFY(QDir().mkpath(m_files + u"/folder"_s));
        write(u"note.txt"_s, "读读这篇：https://file.example/note。\n"_ba);
        write(u"links.uris"_s,
            "# https://comment.example/\r\n\r\nhttps://first.example/a\r\n# between\r\nhttps://second.example/b\r\n"_ba);
        // Typed as plain text here (no name pattern gives text/uri-list): its comments are skipped
        // all the same.
        write(u"links.uri"_s, "# https://comment.example/\nhttps://first.example/a\n"_ba);
        write(u"large.txt"_s, "https://large.example/ "_ba + QByteArray(1 << 20, 'x'));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(QDir(m_files).filePath(u"picture.png"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(QDir(m_files).filePath(u"fifo"_s)).constData(), 0600), 0);
    }

    // The options QApplication would take out of argv stay shared text.
    void argumentsAreCopiedAsGiven()
    {
        const char *argv[] = {"tavisk", "-reverse", "-style", "fusion", "https://example.com/", nullptr};
        QCOMPARE(CommandLineItems::copy(5, argv),
            (QStringList {u"-reverse"_s, u"-style"_s, u"fusion"_s, u"https://example.com/"_s}));
        QCOMPARE(CommandLineItems::copy(1, argv), QStringList());
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("argument"); // "%1" stands for the folder of the test's files
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("link"); // empty: none

        QTest::newRow("http URL") << u"http://example.com/a?b=1"_s << u"url"_s << u"http://example.com/a?b=1"_s;
        QTest::newRow("URL of another scheme") << u"ftp://files.example/x"_s << u"url"_s << QString();
        QTest::newRow("text with Chinese punctuation")
            << u"请看：https://example.com/文章，很好。"_s << u"text"_s << u"https://example.com/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("an address running into Chinese text")
            << u"https://example.com/a，好"_s << u"text"_s << u"https://example.com/a"_s;
        QTest::newRow("-reverse is kept as text") << u"-reverse"_s << u"text"_s << QString();
        QTest::newRow("text file as file: URL") << u"file://%1/note.txt"_s << u"text"_s << u"https://file.example/note"_s;
        QTest::newRow("text file as path") << u"%1/note.txt"_s << u"text"_s << u"https://file.example/note"_s;
        QTest::newRow("URI list with comments") << u"%1/links.uris"_s << u"url url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list by its name alone") << u"%1/links.uri"_s << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("PNG") << u"%1/picture.png"_s << QString() << QString();
        QTest::newRow("oversized text file") << u"%1/large.txt"_s << u"text"_s << QString();
        QTest::newRow("FIFO") << u"%1/fifo"_s << QString() << QString();
        QTest::newRow("folder") << u"%1/folder"_s << QString() << QString();
        QTest::newRow("missing path") << u"%1/missing https://missing.example/"_s << u"text"_s
                                      << u"https://missing.example/"_s;
        QTest::newRow("file: URL of a missing file") << u"file://%1/missing.txt"_s << QString() << QString();
    }

    void arguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, kinds);
        QFETCH(QString, link);

        if (argument.contains(u"%1"_s))
            argument = argument.arg(m_files);
        const QList<SharedItem> items = CommandLineItems::items({argument}, -1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(kindsOf(items.first()), kinds);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(items))), link);
    }

    // However much the file holds, no more than one byte past the limit is ever read of it.
    void oversizedFileIsReadToTheLimitOnly()
    {
        const auto attachments = SharedFile::attachments(QDir(m_files).filePath(u"large.txt"_s));
        QCOMPARE(attachments.size(), 1);
        const std::optional<QByteArray> data =
            TaskWaiter::wait(attachments.first()->load(SharedAttachment::Type::PlainText, 1 << 24));
        QVERIFY(data);
        QCOMPARE(data->size(), SharedLink::maximumAttachmentBytes + 1);
    }

    void standardInputWithALink()
    {
        Pipe pipe;
        QVERIFY(pipe.read >= 0);
        const QByteArray text = "看看 https://stdin.example/a 。\n"_ba;
        QCOMPARE(::write(pipe.write, text.constData(), size_t(text.size())), ssize_t(text.size()));
        pipe.closeWriter();

        const QList<SharedItem> items = CommandLineItems::items({}, pipe.read);
        QCOMPARE(items.size(), 1);
        QCOMPARE(kindsOf(items.first()), u"text"_s);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(items))), u"https://stdin.example/a"_s);
    }

    void argumentsWinOverStandardInput()
    {
        Pipe pipe;
        const QList<SharedItem> items = CommandLineItems::items({u"https://argument.example/"_s}, pipe.read);
        QCOMPARE(items.size(), 1);
        QCOMPARE(kindsOf(items.first()), u"url"_s);
    }

    void aTerminalIsNoInput()
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        QCOMPARE(::grantpt(master), 0);
        QCOMPARE(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        QVERIFY(CommandLineItems::items({}, terminal).isEmpty());
        ::close(terminal);
        ::close(master);
    }

    // A writer that never stops, with a link that never ends: reading ends one byte past the limit,
    // the text is not used, and standard input is left blocking again as it was found.
    void endlessStandardInput()
    {
        Pipe pipe;
        QVERIFY(::fcntl(pipe.write, F_SETFL, O_NONBLOCK) == 0);
        const QByteArray chunk = "https://endless.example/"_ba + QByteArray(4000, 'x');
        qint64 written = 0;
        QSocketNotifier writer(pipe.write, QSocketNotifier::Write);
        connect(&writer, &QSocketNotifier::activated, this, [&] {
            const ssize_t put = ::write(pipe.write, chunk.constData(), size_t(chunk.size()));
            if (put > 0)
                written += put;
        });

        {
            const QList<SharedItem> items = CommandLineItems::items({}, pipe.read);
            QCOMPARE(items.size(), 1);
            const std::shared_ptr<SharedAttachment> input = items.first().attachments.first();
            const std::optional<QByteArray> data =
                TaskWaiter::wait(input->load(SharedAttachment::Type::PlainText, SharedLink::maximumAttachmentBytes + 1));
            QVERIFY(data);
            QCOMPARE(data->size(), SharedLink::maximumAttachmentBytes + 1);
            QVERIFY(!TaskWaiter::wait(SharedLink::receive(items)));
            QVERIFY(written > SharedLink::maximumAttachmentBytes);
        }
        writer.setEnabled(false);
        QCOMPARE(::fcntl(pipe.read, F_GETFL) & O_NONBLOCK, 0);
    }
};

QTEST_GUILESS_MAIN(TestShareItems)
#include "tst_shareitems.moc"
