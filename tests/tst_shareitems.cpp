#include "CommandLineItems.h"
#include "DescriptorAttachment.h"
#include "Share/SharedLink.h"
#include "SharedFile.h"
#include "TaskWaiter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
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

// Writes `content` into a pipe as fast as its reader takes it, then closes the writing end, the
// way a program piping text into tavisk does.
class PipeFeeder
{
public:
    PipeFeeder(Pipe &pipe, QByteArray content)
        : m_pipe(pipe)
        , m_content(std::move(content))
        , m_notifier(pipe.write, QSocketNotifier::Write)
    {
        ::fcntl(pipe.write, F_SETFL, O_NONBLOCK);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { feed(); });
        feed();
    }

private:
    void feed()
    {
        while (m_written < m_content.size()) {
            const ssize_t put = ::write(m_pipe.write, m_content.constData() + m_written, size_t(m_content.size() - m_written));
            if (put <= 0)
                return;
            m_written += put;
        }
        m_notifier.setEnabled(false);
        m_pipe.closeWriter();
    }

    Pipe &m_pipe;
    QByteArray m_content;
    qsizetype m_written = 0;
    QSocketNotifier m_notifier;
};

QByteArray marked(QStringConverter::Encoding encoding, const QString &text)
{
    return QStringEncoder(encoding, QStringEncoder::Flag::WriteBom).encode(text);
}

// A text of exactly `bytes` bytes whose first line is a link.
QByteArray linkOnLineOne(qsizetype bytes)
{
    QByteArray text = "https://edge.example/page\n";
    text.append(QByteArray(bytes - text.size(), 'x'));
    return text;
}

} // namespace

// The shared items of a tavisk run: its arguments, the files they name, and standard input.
class TestShareItems : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_files;

    void write(const QByteArray &name, const QByteArray &content)
    {
        // Written by bytes: a name need not be UTF-8.
        const QByteArray path = QFile::encodeName(m_files) + '/' + name;
        FILE *stream = ::fopen(path.constData(), "wb");
        QVERIFY(stream);
        QCOMPARE(::fwrite(content.constData(), 1, size_t(content.size()), stream), size_t(content.size()));
        QCOMPARE(::fclose(stream), 0);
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
        write("note.txt", "读读这篇：https://file.example/note。\n"_ba);
        write("links.uris",
            "# https://comment.example/\r\n\r\nhttps://first.example/a\r\n# between\r\nhttps://second.example/b\r\n"_ba);
        // Typed as plain text here (no name pattern gives text/uri-list): its comments are skipped
        // all the same.
        write("links.uri", "# https://comment.example/\nhttps://first.example/a\n"_ba);
        // No name says what it is: its form does.
        write("links", "# https://comment.example/\n\nhttps://first.example/a\n# https://after.example/\n"_ba);
        write("large.txt", "https://large.example/ "_ba + QByteArray(1 << 20, 'x'));
        // Text formats whose addresses are a page's parts, not what the user shares.
        write("page.html",
            "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"https://cdn.example.net/site.css\">"
            "</head><body><a href=\"https://page.example/a\">a</a></body></html>\n"_ba);
        write("page", "<!DOCTYPE html>\n<html><head><script src=\"https://cdn.example.net/x.js\"></script></head></html>\n"_ba);
        write("feed.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss><channel><link>https://feed.example/</link></channel></rss>\n"_ba);
        write("site.css", "@import url(\"https://cdn.example.net/fonts.css\");\nbody { color: black; }\n"_ba);
        // Plain text in other encodings, with the mark that names them.
        const QString wide = u"读读这篇：https://wide.example/文章。\n"_s;
        write("note16le.txt", marked(QStringConverter::Utf16LE, wide));
        write("note16be", marked(QStringConverter::Utf16BE, wide));
        write("note32le.txt", marked(QStringConverter::Utf32LE, wide));
        write("note32be", marked(QStringConverter::Utf32BE, wide));
        write("page16.html", marked(QStringConverter::Utf16LE, u"<html><a href=\"https://page.example/\">a</a></html>"_s));
        write("links16", marked(QStringConverter::Utf16LE, u"# https://comment.example/\r\nhttps://first.example/a\r\n"_s));
        // Saved with the UTF-8 mark some editors put first: the mark is no part of the first line.
        write("links8", marked(QStringConverter::Utf8, u"# https://comment.example/\r\nhttps://first.example/a\r\n"_s));
        write("links8.uri", marked(QStringConverter::Utf8, u"https://first.example/a\r\n"_s));
        write("utf8-marked.txt", "\xef\xbb\xbfhttps://marked.example/\n"_ba);
        // A name that is no UTF-8, as files from other systems and old archives have.
        write("\xff\xfe\xe6\x96.txt", "https://latin.example/\n"_ba);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(QDir(m_files).filePath(u"picture.png"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(QDir(m_files).filePath(u"fifo"_s)).constData(), 0600), 0);
    }

    void cleanupTestCase()
    {
        // QTemporaryDir goes by QString names, and this one is none.
        QCOMPARE(::unlink((QFile::encodeName(m_files) + "/\xff\xfe\xe6\x96.txt").constData()), 0);
    }

    // The options QApplication would take out of argv stay shared text, and bytes stay bytes.
    void argumentsAreCopiedAsGiven()
    {
        const char *argv[] = {"tavisk", "-reverse", "-style", "fusion", "https://example.com/", "\xff.txt", nullptr};
        QCOMPARE(CommandLineItems::copy(6, argv),
            (QByteArrayList {"-reverse", "-style", "fusion", "https://example.com/", "\xff.txt"}));
        QCOMPARE(CommandLineItems::copy(1, argv), QByteArrayList());
    }

    void arguments_data()
    {
        QTest::addColumn<QByteArray>("argument"); // "%1" stands for the folder of the test's files
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("link"); // empty: none

        QTest::newRow("http URL") << "http://example.com/a?b=1"_ba << u"url"_s << u"http://example.com/a?b=1"_s;
        QTest::newRow("URL of another scheme") << "ftp://files.example/x"_ba << u"url"_s << QString();
        QTest::newRow("text with Chinese punctuation")
            << "请看：https://example.com/文章，很好。"_ba << u"text"_s << u"https://example.com/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("an address running into Chinese text")
            << "https://example.com/a，好"_ba << u"text"_s << u"https://example.com/a"_s;
        QTest::newRow("-reverse is kept as text") << "-reverse"_ba << u"text"_s << QString();
        QTest::newRow("text file as file: URL") << "file://%1/note.txt"_ba << u"text"_s << u"https://file.example/note"_s;
        QTest::newRow("text file as path") << "%1/note.txt"_ba << u"text"_s << u"https://file.example/note"_s;
        QTest::newRow("URI list with comments") << "%1/links.uris"_ba << u"url url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list by its name alone") << "%1/links.uri"_ba << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list without a name for it") << "%1/links"_ba << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list in UTF-16") << "%1/links16"_ba << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list with the UTF-8 mark") << "%1/links8"_ba << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("URI list by its name, with the UTF-8 mark")
            << "%1/links8.uri"_ba << u"url"_s << u"https://first.example/a"_s;
        QTest::newRow("PNG") << "%1/picture.png"_ba << QString() << QString();
        QTest::newRow("HTML") << "%1/page.html"_ba << QString() << QString();
        QTest::newRow("HTML without a name for it") << "%1/page"_ba << QString() << QString();
        QTest::newRow("HTML in UTF-16") << "%1/page16.html"_ba << QString() << QString();
        QTest::newRow("XML") << "%1/feed.xml"_ba << QString() << QString();
        QTest::newRow("CSS") << "%1/site.css"_ba << QString() << QString();
        QTest::newRow("UTF-16 little-endian text") << "%1/note16le.txt"_ba << u"text"_s
                                                   << u"https://wide.example/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("UTF-16 big-endian text without a name for it")
            << "%1/note16be"_ba << u"text"_s << u"https://wide.example/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("UTF-32 little-endian text") << "%1/note32le.txt"_ba << u"text"_s
                                                   << u"https://wide.example/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("UTF-32 big-endian text without a name for it")
            << "%1/note32be"_ba << u"text"_s << u"https://wide.example/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("UTF-8 text with its mark") << "%1/utf8-marked.txt"_ba << u"text"_s << u"https://marked.example/"_s;
        QTest::newRow("a name that is no UTF-8") << "%1/\xff\xfe\xe6\x96.txt"_ba << u"text"_s
                                                 << u"https://latin.example/"_s;
        QTest::newRow("a name that is no UTF-8, as a file: URL")
            << "file://%1/%FF%FE%E6%96.txt"_ba << u"text"_s << u"https://latin.example/"_s;
        QTest::newRow("oversized text file") << "%1/large.txt"_ba << u"text"_s << QString();
        QTest::newRow("FIFO") << "%1/fifo"_ba << QString() << QString();
        QTest::newRow("folder") << "%1/folder"_ba << QString() << QString();
        QTest::newRow("missing path") << "%1/missing https://missing.example/"_ba << u"text"_s
                                      << u"https://missing.example/"_s;
        QTest::newRow("file: URL of a missing file") << "file://%1/missing.txt"_ba << QString() << QString();
    }

    void arguments()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QString, kinds);
        QFETCH(QString, link);

        argument.replace("%1", QFile::encodeName(m_files));
        const QList<SharedItem> items = CommandLineItems::items({argument}, -1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(kindsOf(items.first()), kinds);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(items))), link);
    }

    // However much the file holds, no more than one byte past the limit is ever read of it.
    void oversizedFileIsReadToTheLimitOnly()
    {
        const auto attachments = SharedFile::attachments(QFile::encodeName(QDir(m_files).filePath(u"large.txt"_s)));
        QCOMPARE(attachments.size(), 1);
        const std::optional<QByteArray> data =
            TaskWaiter::wait(attachments.first()->load(SharedAttachment::Type::PlainText, 1 << 24));
        QVERIFY(data);
        QCOMPARE(data->size(), SharedLink::maximumAttachmentBytes + 1);
    }

    void standardInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("link"); // empty: none

        QTest::newRow("a text with a link") << "看看 https://stdin.example/a 。\n"_ba << u"https://stdin.example/a"_s;
        QTest::newRow("a URI list: its comments are no links")
            << "# https://comment.example/\r\nhttps://first.example/a\r\n# https://after.example/\r\n"_ba
            << u"https://first.example/a"_s;
        QTest::newRow("a URI list whose first address is refused")
            << "# https://comment.example/\nftp://files.example/x\nhttps://second.example/b\n"_ba
            << u"https://second.example/b"_s;
        // A list has addresses: a lone line like a comment is a text (a heading, say).
        QTest::newRow("no address, so no URI list")
            << "# https://heading.example/\n"_ba << u"https://heading.example/"_s;
        QTest::newRow("a UTF-16 text") << marked(QStringConverter::Utf16LE, u"看看 https://wide.example/a。"_s)
                                       << u"https://wide.example/a"_s;
        QTest::newRow("a URI list with the UTF-8 mark")
            << marked(QStringConverter::Utf8, u"# https://comment.example/\nhttps://first.example/a\n"_s)
            << u"https://first.example/a"_s;
        QTest::newRow("a UTF-32 URI list")
            << marked(QStringConverter::Utf32BE, u"# https://comment.example/\nhttps://first.example/a\n"_s)
            << u"https://first.example/a"_s;
    }

    void standardInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, link);
        Pipe pipe;
        QVERIFY(pipe.read >= 0);
        QCOMPARE(::write(pipe.write, input.constData(), size_t(input.size())), ssize_t(input.size()));
        pipe.closeWriter();

        const QList<SharedItem> items = CommandLineItems::items({}, pipe.read);
        QCOMPARE(items.size(), 1);
        QCOMPARE(kindsOf(items.first()), u"text"_s);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(items))), link);
    }

    // The same text is read by the same rule whether it comes as a file or through a pipe: the
    // whole of it counts, and a text over the limit gives no link either way, however early its
    // link comes.
    void oneSizeRuleForFileAndPipe_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<QString>("link"); // empty: none

        QTest::newRow("a short text") << qsizetype(100) << u"https://edge.example/page"_s;
        QTest::newRow("at the limit") << SharedLink::maximumAttachmentBytes << u"https://edge.example/page"_s;
        QTest::newRow("one byte over") << SharedLink::maximumAttachmentBytes + 1 << QString();
        QTest::newRow("200 KB") << qsizetype(200 * 1024) << QString();
    }

    void oneSizeRuleForFileAndPipe()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(QString, link);
        const QByteArray text = linkOnLineOne(bytes);
        write("sized.txt", text);

        const QList<SharedItem> asFile = CommandLineItems::items({QFile::encodeName(m_files) + "/sized.txt"}, -1);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(asFile))), link);

        Pipe pipe;
        QVERIFY(pipe.read >= 0);
        const PipeFeeder feeder(pipe, text);
        const QList<SharedItem> throughPipe = CommandLineItems::items({}, pipe.read);
        QCOMPARE(linkText(TaskWaiter::wait(SharedLink::receive(throughPipe))), link);
    }

    void argumentsWinOverStandardInput()
    {
        Pipe pipe;
        const QList<SharedItem> items = CommandLineItems::items({"https://argument.example/"}, pipe.read);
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

    // Started with standard input closed, the program's first file takes its number: that is no
    // shared text (the event loop's wake-up, the display's connection), and reading it would hang
    // the sheet or take what was meant for another part of the program.
    void aClosedStandardInputLendsItsNumberToNothing()
    {
        const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        QVERIFY(saved >= 0);
        const auto restore = qScopeGuard([saved] {
            ::dup2(saved, STDIN_FILENO);
            ::close(saved);
        });
        QCOMPARE(::close(STDIN_FILENO), 0);
        CommandLineItems::keepStandardInput();
        Pipe pipe;
        QVERIFY(pipe.read >= 0);
        const QByteArray text = "https://not-shared.example/\n";
        QCOMPARE(::write(pipe.write, text.constData(), size_t(text.size())), ssize_t(text.size()));
        pipe.closeWriter();

        const QList<SharedItem> items = CommandLineItems::items({}, STDIN_FILENO);
        QVERIFY(!TaskWaiter::wait(SharedLink::receive(items)));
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
