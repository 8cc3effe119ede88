/*
 * Checks the share inbox by its effects on disk: save() turns a link into a file in the
 * container's Inbox/<scope> folder, and drain() hands waiting links to a callback and removes
 * their files. A marker file in the container names the active library, so most tests call
 * activate() before they save or drain. init() and cleanup() give each test function, and each
 * data row, its own data folder, so no state passes between them. The tests often plant files,
 * links or pipes directly, then compare the folder's listing, the callback's calls and the error
 * code with what they expect.
 */
#include "BytesRead.h"
#include "Share/ShareError.h"
#include "Share/ShareInbox.h"
#include "Share/SharedLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

// Both are well-formed scopes of 64 lower-case hex digits; scopeB gets there as 16 characters
// repeated 4 times. Both contain letters, so toUpper() turns either into a scope that is refused.
const QString scopeA = QString(64, u'a');
const QString scopeB = u"0123456789abcdef"_s.repeated(4);

// Works out the expected file name without asking the inbox: the SHA-256 of the link's exact bytes
// as 64 lower-case hex digits, then ".link". A change to the naming in save() must be matched
// here.
QString linkName(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()) + u".link"_s;
}

// A failed check in here returns only from this helper: the test is marked as failed, but its
// caller runs on. The file is flushed and closed when `file` goes out of scope, so callers can
// drain at once.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Hidden and System make dot files, pipes, sockets and broken symbolic links count too; without
// them a leftover of that sort would go unnoticed. A missing folder also gives an empty set, so
// emptiness alone does not prove that the folder exists.
QSet<QString> names(const QString &folder)
{
    const QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(list.cbegin(), list.cend());
}

// Turns a thrown ShareError into a value that QCOMPARE can show. The -1 marks work that ended
// without throwing; exceptions of other types pass through to the caller.
ShareError::Code codeOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ShareError &error) {
        return error.code();
    }
    return ShareError::Code(-1);
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each run. A slot
// ending in _data fills the table for the slot of the same name, which then runs once for each
// row, every time with a new container.
class TestShareInbox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void containerIsPrivate();
    void containerBehindSymlinkIsRefused();
    void active_data();
    void active();
    void activateWritesMarker();
    void folderRefusesNonScopes_data();
    void folderRefusesNonScopes();
    void saveWritesOnce();
    void saveRefusesInactiveOrInvalid();
    void saveTellsWaitingOnlyForTheLinksOwnFile_data();
    void saveTellsWaitingOnlyForTheLinksOwnFile();
    void drainTakesLinks();
    void drainLeavesOtherFiles();
    void drainRemovesWhatIsNoPlainFileUnopened();
    void plantedSymlinkIsNeverFollowed_data();
    void plantedSymlinkIsNeverFollowed();
    void drainRefusesInactiveLibrary();
    void drainStopsWhenLibraryChanges();
    void drainStopsAtEnqueueFailure();
    void drainDropsOversizedFileUnread();
    void drainSizeBoundary_data();
    void drainSizeBoundary();

private:
    // Declared outside the slots section, so Qt Test does not take it for a test.
    ShareInbox inbox() const;

    // Owns the data folder from init() to cleanup(); destroying it deletes the folder and what the
    // test left inside.
    std::unique_ptr<QTemporaryDir> m_data;
};

void TestShareInbox::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    // Must be set before the first ShareInbox::shared() of a test, since the container is expected
    // inside this folder. The path is encoded because an environment variable holds bytes.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
}

void TestShareInbox::cleanup()
{
    m_data.reset();
}

ShareInbox TestShareInbox::inbox() const
{
    std::optional<ShareInbox> shared = ShareInbox::shared();
    // The QTest check macros leave a function with a plain return, which does not compile where a
    // value is returned, so a missing inbox ends the whole run here.
    if (!shared)
        qFatal("no share inbox");
    return *shared;
}

void TestShareInbox::containerIsPrivate()
{
    const std::optional<ShareInbox> shared = ShareInbox::shared();
    QVERIFY(shared);
    // The container lies directly in the data folder, not in a folder further down.
    QCOMPARE(QFileInfo(shared->root()).dir().path(), m_data->path());
    QVERIFY(QFileInfo(shared->root()).fileName().startsWith("group."_L1));
    struct stat info {};
    // lstat() reports on a symbolic link itself, so a link to a directory would fail the S_ISDIR
    // check that stat() would let pass.
    QCOMPARE(::lstat(QFile::encodeName(shared->root()).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // The mask keeps the permission bits only: the owner has full access, group and others have
    // none.
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void TestShareInbox::containerBehindSymlinkIsRefused()
{
    const QString root = inbox().root();
    // The real container has to go first, because QFile::link() does not replace an existing
    // entry. The refusal then shows as an empty optional, not as an exception.
    QVERIFY(QDir(root).removeRecursively());
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), root));
    QVERIFY(!ShareInbox::shared());
}

void TestShareInbox::active_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("isActive");

    QTest::newRow("scope") << scopeB.toLatin1() << true;
    // Still 64 hex digits, so only the case can make it fail.
    QTest::newRow("upper-case scope") << scopeB.toUpper().toLatin1() << false;
    // The marker is compared whole: a trailing line break is not trimmed away.
    QTest::newRow("line break after scope") << scopeB.toLatin1() + '\n' << false;
    QTest::newRow("63 digits") << scopeB.left(63).toLatin1() << false;
    QTest::newRow("65 digits") << scopeB.toLatin1() + 'a' << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestShareInbox::active()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, isActive);
    const ShareInbox shared = inbox();
    // Nothing is active before the marker exists. The same object must notice the file written
    // next, so active() cannot keep an earlier answer.
    QVERIFY(!shared.active());
    writeFile(QDir(shared.root()).filePath(u"active-library"_s), marker);
    // This check comes before the dereference below: when it fails the test returns, so an empty
    // optional is never read.
    QCOMPARE(shared.active().has_value(), isActive);
    if (isActive)
        QCOMPARE(*shared.active(), QString::fromLatin1(marker));
}

void TestShareInbox::activateWritesMarker()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    QCOMPARE(shared.active(), std::optional<QString>(scopeA));
    QFile marker(QDir(shared.root()).filePath(u"active-library"_s));
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(marker.readAll(), scopeA.toLatin1());
    // open() fails on a QFile that is already open, and opening by name again reads whatever file
    // activate() has left there.
    marker.close();

    shared.activate(std::nullopt);
    QVERIFY(!shared.active());
    // Switching off leaves an empty marker instead of removing it; opening a missing file for
    // reading would fail here.
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(marker.readAll(), QByteArray());
}

void TestShareInbox::folderRefusesNonScopes_data()
{
    QTest::addColumn<QString>("scope");
    QTest::newRow("parent") << u"../x"_s;
    QTest::newRow("upper case") << scopeB.toUpper();
    // The length is right and only the last character is wrong, so a check of the length alone
    // would let it through.
    QTest::newRow("64 with a slash") << scopeB.left(63) + u'/';
    QTest::newRow("empty") << QString();
}

void TestShareInbox::folderRefusesNonScopes()
{
    QFETCH(QString, scope);
    const ShareInbox shared = inbox();
    // Taken before the call to show that a refused scope creates nothing in the container, not
    // even the Inbox folder.
    const QSet<QString> before = names(shared.root());
    QCOMPARE(codeOf([&] { shared.folder(scope); }), ShareError::Code::InvalidFileName);
    QCOMPARE(names(shared.root()), before);
    // "../x" would lead from Inbox to x in the container, and from the container to x in the data
    // folder, so both places are checked.
    QVERIFY(!QFileInfo::exists(QDir(shared.root()).filePath(u"x"_s)));
    QVERIFY(!QFileInfo::exists(QDir(m_data->path()).filePath(u"x"_s)));
}

void TestShareInbox::saveWritesOnce()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QUrl link(u"https://example.com/Path"_s);
    QVERIFY(shared.save(link, scopeA));
    // True means a new file was written, false that the same link is already waiting; neither is
    // an error.
    QVERIFY(!shared.save(link, scopeA));

    const QString folder = shared.folder(scopeA);
    QCOMPARE(folder, QDir(shared.root()).filePath(u"Inbox/"_s + scopeA));
    const QByteArray content = "https://example.com/Path";
    // The listing includes hidden files, so this also shows that save() leaves no temporary file
    // behind.
    QCOMPARE(names(folder), QSet<QString> {linkName(content)});
    QFile file(QDir(folder).filePath(linkName(content)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);

    // Names come from the exact bytes: another case in the path is another link.
    QVERIFY(shared.save(QUrl(u"https://example.com/path"_s), scopeA));
    QCOMPARE(names(folder).size(), 2);
}

void TestShareInbox::saveRefusesInactiveOrInvalid()
{
    const ShareInbox shared = inbox();
    const QUrl link(u"https://example.com/a"_s);
    // Three refusals share one code: no active library, another library active, and, with the
    // right one active, a URL that carries a user name.
    QCOMPARE(codeOf([&] { shared.save(link, scopeA); }), ShareError::Code::UserCancelled);
    shared.activate(scopeB);
    QCOMPARE(codeOf([&] { shared.save(link, scopeA); }), ShareError::Code::UserCancelled);
    shared.activate(scopeA);
    QCOMPARE(codeOf([&] { shared.save(QUrl(u"https://user@example.com/a"_s), scopeA); }),
        ShareError::Code::UserCancelled);
    QVERIFY(!QFileInfo::exists(QDir(shared.root()).filePath(u"Inbox/"_s + scopeA + u"/"_s
        + linkName("https://user@example.com/a"))));
}

// A link is waiting only when its name holds the file the helper itself writes: one name, exactly
// the link's bytes. Anything else there makes the save fail and stays as it was.
void TestShareInbox::saveTellsWaitingOnlyForTheLinksOwnFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<bool>("waiting");

    const QByteArray link = "https://example.com/waiting";
    QTest::newRow("the link") << link << false << true;
    QTest::newRow("other content") << "https://example.com/other"_ba << false << false;
    QTest::newRow("no content") << QByteArray() << false << false;
    QTest::newRow("the link and a line end") << link + '\n' << false << false;
    QTest::newRow("the link and more") << link + "/more" << false << false;
    QTest::newRow("the start of the link") << link.left(12) << false << false;
    // The bytes are right, but the file has two names, which is enough to refuse it.
    QTest::newRow("a hard link holding the link") << link << true << false;
}

void TestShareInbox::saveTellsWaitingOnlyForTheLinksOwnFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, hardLink);
    QFETCH(bool, waiting);
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QByteArray link = "https://example.com/waiting";
    // folder() also creates the directory, which the direct writes below rely on.
    const QString folder = shared.folder(scopeA);
    const QString path = QDir(folder).filePath(linkName(link));
    // Has to outlive the save: deleting this folder earlier would remove the second name and leave
    // an ordinary file with one name.
    QTemporaryDir elsewhere;
    if (hardLink) {
        const QString original = elsewhere.filePath(u"original"_s);
        writeFile(original, content);
        // A hard link works only within one file system; both folders are temporary folders made
        // in the same default place.
        QCOMPARE(::link(QFile::encodeName(original).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        writeFile(path, content);
    }

    if (waiting)
        QVERIFY(!shared.save(QUrl(QString::fromLatin1(link)), scopeA));
    else
        QCOMPARE(codeOf([&] { shared.save(QUrl(QString::fromLatin1(link)), scopeA); }), ShareError::Code::FileSystem);
    QCOMPARE(names(folder), QSet<QString> {linkName(link)});
    QFile left(path);
    QVERIFY(left.open(QIODevice::ReadOnly));
    QCOMPARE(left.readAll(), content);
}

void TestShareInbox::drainTakesLinks()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    QVERIFY(shared.save(QUrl(u"https://example.com/1"_s), scopeA));
    QVERIFY(shared.save(QUrl(u"https://example.com/2"_s), scopeA));
    const QString folder = shared.folder(scopeA);
    writeFile(QDir(folder).filePath(u"not-a-url.link"_s), "这不是链接");
    writeFile(QDir(folder).filePath(u"ftp.link"_s), "ftp://example.com/x");
    // The bytes FF and FE never occur in valid UTF-8, so this file cannot be decoded although it
    // starts like a link.
    writeFile(QDir(folder).filePath(u"bad-utf8.link"_s), "https://example.com/\xff\xfe");

    QStringList taken;
    shared.drain(scopeA, [&taken](const QString &link) { taken.append(link); });
    // Compared as a set because the order of draining is not promised here; the size check after
    // it catches a link handed over twice, which a set would hide.
    QCOMPARE(QSet<QString>(taken.cbegin(), taken.cend()),
        (QSet<QString> {u"https://example.com/1"_s, u"https://example.com/2"_s}));
    QCOMPARE(taken.size(), 2);
    // The three unusable files are gone too: drain() removes a .link file it cannot use without
    // offering it.
    QVERIFY(names(folder).isEmpty());
}

void TestShareInbox::drainLeavesOtherFiles()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QString folder = shared.folder(scopeA);
    const QByteArray link = "https://example.com/a";
    // All of these hold a usable link, so only the name or the kind of entry can keep them from
    // being taken: the name must end in exactly ".link", in lower case, and a directory stays even
    // with such a name.
    writeFile(QDir(folder).filePath(u"note.txt"_s), link);
    writeFile(QDir(folder).filePath(u"upper.LINK"_s), link);
    writeFile(QDir(folder).filePath(u"link"_s), link);
    writeFile(QDir(folder).filePath(u"half.link.tmp"_s), link);
    QVERIFY(QDir(folder).mkdir(u"folder.link"_s));
    writeFile(QDir(folder).filePath(u"folder.link/inside.link"_s), link);
    const QSet<QString> before = names(folder);

    int calls = 0;
    QStringList dropped;
    shared.drain(
        scopeA, [&calls](const QString &) { ++calls; }, [&dropped](const QString &name) { dropped.append(name); });
    // The callback for dropped names may be left out; the outcome must be the same.
    shared.drain(scopeA, [&calls](const QString &) { ++calls; });
    QCOMPARE(calls, 0);
    QCOMPARE(dropped, QStringList());
    QCOMPARE(names(folder), before);
    QCOMPARE(names(QDir(folder).filePath(u"folder.link"_s)), QSet<QString> {u"inside.link"_s});
}

void TestShareInbox::drainRemovesWhatIsNoPlainFileUnopened()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QString folder = shared.folder(scopeA);
    // A symbolic link is never followed, whatever it points at; a pipe is never opened for reading.
    QTemporaryDir outside;
    const QString target = QDir(outside.path()).filePath(u"target"_s);
    writeFile(target, "https://example.com/a");
    // The target holds a valid link, so following the symbolic link would show up as a call.
    QVERIFY(QFile::link(target, QDir(folder).filePath(u"symlink.link"_s)));
    // Opening a pipe for reading normally blocks until a writer comes, so a drain that tried it
    // would hang this test.
    QCOMPARE(::mkfifo(QFile::encodeName(QDir(folder).filePath(u"pipe.link"_s)).constData(), 0600), 0);
    QCOMPARE(::mknod(QFile::encodeName(QDir(folder).filePath(u"socket.link"_s)).constData(), S_IFSOCK | 0600, 0), 0);

    int calls = 0;
    QStringList dropped;
    shared.drain(
        scopeA, [&calls](const QString &) { ++calls; }, [&dropped](const QString &name) { dropped.append(name); });
    QCOMPARE(calls, 0);
    QCOMPARE(QSet<QString>(dropped.cbegin(), dropped.cend()),
        (QSet<QString> {u"symlink.link"_s, u"pipe.link"_s, u"socket.link"_s}));
    QVERIFY(names(folder).isEmpty());
    // Only the symbolic link itself was removed, not the file it points at.
    QCOMPARE(names(outside.path()), QSet<QString> {u"target"_s});
}

// Another program of the user's may put a symbolic link where an inbox folder belongs: the inbox
// never reaches through it, to take links from or to write them into another folder.
void TestShareInbox::plantedSymlinkIsNeverFollowed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("library folder") << u"Inbox/"_s + scopeA;
    QTest::newRow("inbox folder") << u"Inbox"_s;
}

void TestShareInbox::plantedSymlinkIsNeverFollowed()
{
    QFETCH(QString, planted);
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    // The library folder's link needs a real Inbox around it; in the other row the link takes the
    // name Inbox itself, so nothing may be there yet.
    if (planted != "Inbox"_L1)
        QVERIFY(QDir(shared.root()).mkpath(u"Inbox"_s));
    QTemporaryDir outside;
    // This is where a followed link would lead: through a linked Inbox to its scopeA subfolder,
    // through a linked library folder to `outside` itself.
    const QString away = planted == "Inbox"_L1 ? outside.filePath(scopeA) : outside.path();
    QVERIFY(QDir().mkpath(away));
    const QByteArray link = "https://example.com/outside";
    // Correct in name and content, so that only the planted link can be the reason it is not
    // taken.
    writeFile(QDir(away).filePath(linkName(link)), link);
    const QSet<QString> before = names(away);
    QVERIFY(QFile::link(outside.path(), QDir(shared.root()).filePath(planted)));

    int calls = 0;
    QCOMPARE(
        codeOf([&] { shared.drain(scopeA, [&calls](const QString &) { ++calls; }); }), ShareError::Code::FileSystem);
    QCOMPARE(codeOf([&] { shared.save(QUrl(u"https://example.com/new"_s), scopeA); }), ShareError::Code::FileSystem);
    QCOMPARE(codeOf([&] { shared.folder(scopeA); }), ShareError::Code::FileSystem);
    QCOMPARE(calls, 0);
    // Nothing was taken out by drain() and nothing was added by save().
    QCOMPARE(names(away), before);
}

void TestShareInbox::drainRefusesInactiveLibrary()
{
    const ShareInbox shared = inbox();
    QCOMPARE(codeOf([&] { shared.drain(scopeA, [](const QString &) {}); }), ShareError::Code::UserCancelled);
    // The refusal comes before any folder is created.
    QVERIFY(!QFileInfo::exists(QDir(shared.root()).filePath(u"Inbox"_s)));

    shared.activate(scopeA);
    QVERIFY(shared.save(QUrl(u"https://example.com/1"_s), scopeA));
    // An upper-case scope does not count as active, so scopeA's drain is refused again and its
    // saved link has to stay.
    shared.activate(scopeA.toUpper());
    QCOMPARE(codeOf([&] { shared.drain(scopeA, [](const QString &) {}); }), ShareError::Code::UserCancelled);
    QCOMPARE(names(QDir(shared.root()).filePath(u"Inbox/"_s + scopeA)).size(), 1);
}

void TestShareInbox::drainStopsWhenLibraryChanges()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    for (int i = 0; i < 3; ++i)
        QVERIFY(shared.save(QUrl(u"https://example.com/%1"_s.arg(i)), scopeA));

    QStringList taken;
    QCOMPARE(codeOf([&] {
        shared.drain(scopeA, [&](const QString &link) {
            taken.append(link);
            // Switches the library in the middle of the drain, so drain() must check the marker
            // again before each further link and not just once at the start.
            shared.activate(scopeB);
        });
    }),
        ShareError::Code::UserCancelled);
    QCOMPARE(taken.size(), 1);
    // The link handed over is gone; the two not reached wait for the library to come back.
    const QString folder = shared.folder(scopeA);
    QCOMPARE(names(folder).size(), 2);
    QVERIFY(!names(folder).contains(linkName(taken.first().toUtf8())));
}

void TestShareInbox::drainStopsAtEnqueueFailure()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    for (int i = 0; i < 4; ++i)
        QVERIFY(shared.save(QUrl(u"https://example.com/%1"_s.arg(i)), scopeA));
    const QString folder = shared.folder(scopeA);

    // The second link offered fails: the first is gone, the failing one and those after it stay.
    QStringList offered;
    // A type unrelated to ShareError shows that drain() lets the callback's own exception through
    // unchanged; codeOf() would not catch it, hence the try block below.
    struct Refused {
    };
    bool refused = false;
    try {
        shared.drain(scopeA, [&offered](const QString &link) {
            offered.append(link);
            if (offered.size() == 2)
                throw Refused {};
        });
    } catch (const Refused &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(offered.size(), 2);
    const QSet<QString> left = names(folder);
    // Of four links, one was accepted. A file is removed only once the callback has returned, so a
    // failure loses no link.
    QCOMPARE(left.size(), 3);
    QVERIFY(!left.contains(linkName(offered.at(0).toUtf8())));
    QVERIFY(left.contains(linkName(offered.at(1).toUtf8())));

    // The next drain offers the refused link again.
    QStringList again;
    shared.drain(scopeA, [&again](const QString &link) { again.append(link); });
    QCOMPARE(again.size(), 3);
    QVERIFY(again.contains(offered.at(1)));
    QVERIFY(names(folder).isEmpty());
}

void TestShareInbox::drainDropsOversizedFileUnread()
{
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QString folder = shared.folder(scopeA);
    // A sparse gigabyte that starts like a link: reading it whole would take long and much memory.
    QFile big(QDir(folder).filePath(u"big.link"_s));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write("https://example.com/a");
    // Extends the file to 1,073,741,824 bytes without writing them; the gap takes up next to no
    // disk space.
    QVERIFY(big.resize(qint64(1) << 30));
    big.close();

    const qint64 before = bytesRead();
    // A negative reading would make the difference below meaningless.
    QVERIFY(before >= 0);
    int calls = 0;
    shared.drain(scopeA, [&calls](const QString &) { ++calls; });
    const qint64 read = bytesRead() - before;
    QCOMPARE(calls, 0);
    QVERIFY(names(folder).isEmpty());
    // The allowance of 1 MiB is a 1024th of the file, so small reads in between do no harm while
    // reading the file whole would fail.
    QVERIFY2(read < 1024 * 1024, qPrintable(QString::number(read)));
}

void TestShareInbox::drainSizeBoundary_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("taken");
    // The limit is inclusive: 8192 bytes are still taken, and one more is dropped.
    QTest::newRow("8192") << 8192 << true;
    QTest::newRow("8193") << 8193 << false;
}

void TestShareInbox::drainSizeBoundary()
{
    QFETCH(int, bytes);
    QFETCH(bool, taken);
    const ShareInbox shared = inbox();
    shared.activate(scopeA);
    const QString folder = shared.folder(scopeA);
    const QByteArray start = "https://example.com/";
    // The start is 20 characters long, so 8172 or 8173 letters are added to reach the row's exact
    // size.
    const QByteArray link = start + QByteArray(bytes - start.size(), 'a');
    writeFile(QDir(folder).filePath(linkName(link)), link);

    QStringList offered;
    shared.drain(scopeA, [&offered](const QString &text) { offered.append(text); });
    QCOMPARE(offered, taken ? QStringList {QString::fromLatin1(link)} : QStringList {});
    // Holds for both rows: the file is removed whether its link was offered or it was too large.
    QVERIFY(names(folder).isEmpty());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestShareInbox)
#include "tst_shareinbox.moc"
