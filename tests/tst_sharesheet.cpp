/*
 * Drives the share sheet by clicks and keys over a ShareInbox in a temporary data folder, then
 * checks its message, its exit code and the link files left behind. show() builds a request with
 * its view and finds the controls; setMarker() changes which library is active, and linkFiles()
 * lists what a save wrote. initTestCase() has to redirect the data folder before the inbox is
 * looked up, and init() brings inbox and marker back to a known state before a test. The last test
 * follows a link from the sheet through a LibraryStore to a fake service.
 */
#include "CommandLineItems.h"
#include "FakeAccounts.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Share/ShareInbox.h"
#include "Share/SharedLink.h"
#include "ShareMessageLabel.h"
#include "ShareRequest.h"
#include "ShareViewController.h"
#include "TaskWaiter.h"
#include "WidgetGrabs.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A valid scope is 64 lower-case hexadecimal digits; states_data() shows that 63 digits, capitals
// or a line end are not accepted.
const QString scopeA = QString(64, u'a');
const QString scopeB = QString(64, u'b');
// The sheet's messages are compared in full, so a new wording in the view has to be repeated here.
const QString reading = u"正在读取链接…"_s;
const QString noSharing = u"此构建未配置共享组，请使用澜筑的粘贴入口。"_s;
const QString signedOut = u"请先打开澜筑并登录。"_s;
const QString noLink = u"未找到可收藏的网页链接。"_s;
const QString saveFailed = u"保存失败，请确认书库账号及磁盘空间后重试。"_s;
const QString saved = u"已存本机，下次打开澜筑时同步。"_s;
const QString waiting = u"此链接正在等待同步。"_s;
// Holds Chinese characters, so tests compare with SharedLink::text() of this link, not with the
// string itself.
const QString sharedLink = u"https://example.com/文章?from=分享"_s;

// A text attachment that counts how often it is read.
class CountedText : public SharedAttachment
{
public:
    // The counter is not owned and must outlive the attachment; states() declares it before the
    // sheet for that reason.
    CountedText(QString text, int *loads)
        : m_text(std::move(text))
        , m_loads(loads)
    {
    }
    // Offers no URL, so one reading of the shared items counts as one load.
    bool offers(Type type) const override { return type == Type::PlainText; }
    QCoro::Task<std::optional<QByteArray>> load(Type, qsizetype limit) override
    {
        ++*m_loads;
        co_return m_text.toUtf8().left(limit);
    }

private:
    QString m_text;
    int *m_loads;
};

// A sheet as tavisk shows it, with its controls.
struct Sheet {
    std::unique_ptr<ShareRequest> request;
    // Declared after the request, so it is destroyed first, while the request it was given still
    // exists.
    std::unique_ptr<ShareViewController> view;
    // The controls belong to the view; these pointers are valid as long as it is.
    ShareMessageLabel *message = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
    QTimer *pause = nullptr;

    // -1 stands for a request that has not completed, which keeps it apart from 0 after a save and
    // 1 after a close.
    int exitCode() const { return request->exitCode().value_or(-1); }
};

// Shows a sheet for the items. Without an inbox the view gets an empty one, and `unusable` may
// name the folder that could not serve. The controls are found by object name, so renaming one in
// the view leaves a null pointer here.
Sheet show(QList<SharedItem> items, std::optional<ShareInbox> inbox, std::optional<QString> unusable = std::nullopt)
{
    Sheet sheet;
    sheet.request = std::make_unique<ShareRequest>(std::move(items));
    sheet.view = std::make_unique<ShareViewController>(
        sheet.request.get(), ShareInbox::Found {std::move(inbox), std::move(unusable)});
    sheet.message = sheet.view->findChild<ShareMessageLabel *>(u"share-message"_s);
    sheet.save = sheet.view->findChild<QPushButton *>(u"share-save"_s);
    sheet.close = sheet.view->findChild<QPushButton *>(u"share-close"_s);
    sheet.pause = sheet.view->findChild<QTimer *>(u"share-pause"_s);
    sheet.view->show();
    return sheet;
}

// A picture of the sheet once its layout has followed the latest text, as the screen shows it.
bool picture(Sheet &sheet, const QString &name, bool dark)
{
    // Delivers layout requests that are still queued; otherwise the picture could show the new
    // text in the old geometry.
    QCoreApplication::sendPostedEvents();
    return WidgetGrabs::save(*sheet.view, name, dark);
}

// Makes the items as from one command-line argument; -1 is no valid descriptor, so no input is
// read besides it.
QList<SharedItem> itemsOf(const QString &argument)
{
    return CommandLineItems::items({argument.toUtf8()}, -1);
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x20, 0x22, 0x25);
    const QColor text(0xe8, 0xea, 0xed);
    const QColor faint(0x80, 0x86, 0x8b);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x2b, 0x2d, 0x31));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x35, 0x38, 0x3c));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8));
    palette.setColor(QPalette::HighlightedText, window);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x52));
    palette.setColor(QPalette::Midlight, QColor(0x3c, 0x3f, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x2a, 0x2c, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x15, 0x16, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Has to come last: setColor() without a group also sets the disabled colours, so an earlier
    // faint colour would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    return palette;
}

} // namespace

// The share sheet over the real share inbox in a scratch data folder, and the link's way from the
// sheet into a signed-in library of the application.
class TestShareSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Empty until initTestCase() has set the environment; the tests and helpers then use it
    // without asking again.
    std::optional<ShareInbox> m_inbox;

    // No value removes the marker, while an empty array leaves an empty file; both mean signed out
    // to the sheet, but by different ways. A failed check in here returns from this helper and not
    // from the calling test, which runs on although it is marked as failed.
    void setMarker(const std::optional<QByteArray> &content)
    {
        const QString path = QDir(m_inbox->root()).filePath(u"active-library"_s);
        QFile::remove(path);
        if (!content)
            return;
        QFile marker(path);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QCOMPARE(marker.write(*content), content->size());
    }

    // Hidden files are listed too, so a leftover whose name starts with a dot would be counted. A
    // folder that does not exist gives an empty list, so a test may ask for a scope that never had
    // a save.
    QStringList linkFiles(const QString &scope) const
    {
        return QDir(QDir(m_inbox->root()).filePath(u"Inbox/"_s + scope)).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Must be set before ShareInbox::shared() below looks for the data folder, or the tests
        // would work in the user's own one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
        m_inbox = ShareInbox::shared();
        QVERIFY(m_inbox);
    }

    void init()
    {
        // Also succeeds when there is no such folder. A plain file under this name, which
        // aFailedWriteCanBeRetried() can leave when it stops early, is not a folder, so the next
        // line removes it.
        QVERIFY(QDir(QDir(m_inbox->root()).filePath(u"Inbox"_s)).removeRecursively());
        QFile::remove(QDir(m_inbox->root()).filePath(u"Inbox"_s));
        // Names scopeA as the active library again, since tests before may have changed or removed
        // the marker.
        m_inbox->activate(scopeA);
    }

    void states_data()
    {
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<QByteArray>("marker"); // "-": no marker file
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<int>("loads");

        const QByteArray valid = scopeA.toLatin1();
        // The Chinese full stop follows the link directly and must not become part of it: the
        // "ready" row expects the link without it.
        const QString withLink = u"看看 https://shared.example/a。"_s;
        // The marker is valid here, so the message can come from nothing but the lack of an inbox.
        QTest::newRow("no shared container") << false << valid << withLink << noSharing << false << 0;
        QTest::newRow("marker missing") << true << "-"_ba << withLink << signedOut << false << 0;
        QTest::newRow("marker empty") << true << QByteArray() << withLink << signedOut << false << 0;
        QTest::newRow("marker in capitals") << true << valid.toUpper() << withLink << signedOut << false << 0;
        // The content is compared as it stands: 64 digits and a line end are 65 bytes and name no
        // library.
        QTest::newRow("marker with a line end") << true << valid + '\n' << withLink << signedOut << false << 0;
        QTest::newRow("marker too short") << true << valid.left(63) << withLink << signedOut << false << 0;
        // A library is active, so the text is read once, and only then is it known to hold no
        // link.
        QTest::newRow("no link") << true << valid << u"这里没有链接"_s << noLink << false << 1;
        QTest::newRow("ready") << true << valid << withLink << u"https://shared.example/a"_s << true << 1;
    }

    // The first state comes from the inbox as the sheet appears; without a library the shared items
    // are never read. "关闭" works in every state.
    void states()
    {
        QFETCH(bool, inbox);
        QFETCH(QByteArray, marker);
        QFETCH(QString, shared);
        QFETCH(QString, message);
        QFETCH(bool, saveEnabled);
        QFETCH(int, loads);

        // Has to be done before show(), as the sheet takes its first state from the marker when it
        // appears.
        setMarker(marker == "-" ? std::nullopt : std::optional(marker));
        int counted = 0;
        SharedItem item;
        item.attachments.append(std::make_shared<CountedText>(shared, &counted));
        Sheet sheet = show({item}, inbox ? m_inbox : std::nullopt);
        // The items are read asynchronously, so the message may pass through the reading text
        // before it settles.
        QTRY_COMPARE(sheet.message->text(), message);
        QCOMPARE(sheet.save->isEnabled(), saveEnabled);
        QCOMPARE(counted, loads);
        QVERIFY(sheet.close->isEnabled());

        QTest::mouseClick(sheet.close, Qt::LeftButton);
        QCOMPARE(sheet.exitCode(), 1);
        QVERIFY(linkFiles(scopeA).isEmpty());
    }

    // The keys: Escape is "关闭" in every state; Return and Enter on a ready sheet are "保存到本机",
    // whose button has the focus by then; Return on a focused "关闭" closes.
    void keys_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("focused"); // empty: as the sheet leaves it
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("exitCode"); // -1: still open
        QTest::addColumn<int>("files");
        QTest::newRow("Escape on a ready sheet") << true << QString() << int(Qt::Key_Escape) << 0 << 1 << 0;
        QTest::newRow("Escape without a library") << false << QString() << int(Qt::Key_Escape) << 0 << 1 << 0;
        QTest::newRow("Return on a ready sheet") << true << QString() << int(Qt::Key_Return) << 0 << 0 << 1;
        // Keypad Enter has its own key code and carries the keypad modifier, so a shortcut for
        // Return alone would miss it.
        QTest::newRow("keypad Enter on a ready sheet")
            << true << QString() << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0 << 1;
        QTest::newRow("Return on 关闭") << true << u"share-close"_s << int(Qt::Key_Return) << 0 << 1 << 0;
        QTest::newRow("Space on 保存到本机") << true << u"share-save"_s << int(Qt::Key_Space) << 0 << 0 << 1;
    }

    void keys()
    {
        QFETCH(bool, ready);
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, exitCode);
        QFETCH(int, files);
        if (!ready)
            setMarker(std::nullopt);
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        // Widgets get keyboard focus in the active window; without this wait focusWidget() could
        // be null.
        QVERIFY(QTest::qWaitForWindowActive(sheet.view.get()));
        if (ready) {
            QTRY_VERIFY(sheet.save->isEnabled());
            // The sheet moves the focus to the button when it becomes ready. A key sent before
            // that would test another widget.
            QTRY_VERIFY(sheet.save->hasFocus());
        }
        if (!focused.isEmpty())
            sheet.view->findChild<QWidget *>(focused)->setFocus();
        // Sends the key to where a real one would go, so a button may handle it before the sheet
        // does. With no focus widget it goes to the sheet itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet.view.get();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A save completes after the pause, so 0 is waited for. Closing must be done at once, so 1
        // is checked below without waiting.
        if (exitCode == 0)
            QTRY_COMPARE(sheet.exitCode(), 0);
        QCOMPARE(sheet.exitCode(), exitCode);
        QCOMPARE(linkFiles(scopeA).size(), files);
    }

    // A screen reader meets a dialog named by its title, and the message as its status line.
    void accessibleAsADialog()
    {
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(sheet.view.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), u"收藏到澜筑"_s);
        // Until the sheet is ready the message is another text, so its accessible name is read
        // after this.
        QTRY_VERIFY(sheet.save->isEnabled());
        QAccessibleInterface *message = QAccessible::queryAccessibleInterface(sheet.message);
        QCOMPARE(message->role(), QAccessible::StatusBar);
        QCOMPARE(message->text(QAccessible::Name), SharedLink::text(QUrl(sharedLink)));
    }

    // One file named by the SHA-256 of the link's text, holding that text and no line end; the
    // request completes only after the pause.
    void saveWritesOneLinkFile()
    {
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        const QString text = SharedLink::text(QUrl(sharedLink));
        QCOMPARE(sheet.message->text(), text);

        QTest::mouseClick(sheet.save, Qt::LeftButton);
        // Compared without waiting: the write is finished and its result shown by the time the
        // click returns.
        QCOMPARE(sheet.message->text(), saved);
        QVERIFY(!sheet.save->isEnabled());
        const QStringList files = linkFiles(scopeA);
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression(u"^[0-9a-f]{64}\\.link$"_s).match(files.first()).hasMatch());
        // The name depends on the text alone, so saving the same link again leads to the same
        // file; theSameLinkIsWaiting() relies on that.
        QCOMPARE(files.first(),
            QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()) + u".link"_s);
        QFile file(QDir(m_inbox->folder(scopeA)).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text.toUtf8());

        QVERIFY(sheet.pause->isActive());
        // The pause leaves the message on screen: the file is already there, but the request is
        // still open until the timer ends.
        QCOMPARE(sheet.exitCode(), -1);
        QTRY_COMPARE(sheet.exitCode(), 0);
    }

    // The first sheet is destroyed during its pause, and its file stays. The second finds that
    // file under the same name, says so and writes nothing new, yet completes with 0 after the
    // pause like a save.
    void theSameLinkIsWaiting()
    {
        {
            Sheet first = show(itemsOf(sharedLink), m_inbox);
            QTRY_VERIFY(first.save->isEnabled());
            QTest::mouseClick(first.save, Qt::LeftButton);
            QCOMPARE(first.message->text(), saved);
        }
        Sheet second = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(second.save->isEnabled());
        QTest::mouseClick(second.save, Qt::LeftButton);
        QCOMPARE(second.message->text(), waiting);
        QVERIFY(!second.save->isEnabled());
        QCOMPARE(linkFiles(scopeA).size(), 1);
        QCOMPARE(second.exitCode(), -1);
        QTRY_COMPARE(second.exitCode(), 0);
    }

    // Something in the way of the write fails the save: nothing completes, and no link is said to
    // be waiting when what holds its name is not the link's own file (never written through). Once
    // the way is clear, the same button saves.
    void aFailedWriteCanBeRetried_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a file where the inbox folder must be") << u"inbox"_s;
        QTest::newRow("a symbolic link under the link's name") << u"link"_s;
        QTest::newRow("a folder under the link's name") << u"folder"_s;
        QTest::newRow("a file of other content under the link's name") << u"other"_s;
        QTest::newRow("a hard link under the link's name") << u"hard"_s;
    }

    // Puts an obstacle in the way, saves in vain, removes the obstacle and saves again with the
    // same button. The obstacle is either a plain file in place of the whole Inbox folder or
    // something under the exact name the link's file would get.
    void aFailedWriteCanBeRetried()
    {
        QFETCH(QString, obstacle);
        // Nothing exists at this path, so the symbolic link to it dangles; a save that followed
        // the link would create the file.
        const QString elsewhere = m_home.filePath(u"elsewhere"_s);
        const QByteArray text = SharedLink::text(QUrl(sharedLink)).toUtf8();
        // The "inbox" row keeps this path and opens a plain file there, so no folder may have been
        // made under the name since init() removed it.
        QString blocking = QDir(m_inbox->root()).filePath(u"Inbox"_s);
        if (obstacle != "inbox"_L1) {
            blocking = QDir(m_inbox->folder(scopeA))
                           .filePath(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex())
                               + u".link"_s);
        }
        // Another name of the same file: whoever holds it may change the link after the save.
        const QString shared = m_home.filePath(u"shared-content"_s);
        if (obstacle == "folder"_L1) {
            QVERIFY(QDir().mkdir(blocking));
        } else if (obstacle == "link"_L1) {
            QVERIFY(QFile::link(elsewhere, blocking));
        } else if (obstacle == "hard"_L1) {
            QFile original(shared);
            QVERIFY(original.open(QIODevice::WriteOnly));
            QCOMPARE(original.write(text), text.size());
            original.close();
            // Both names lie under m_home, as a hard link needs one file system. The content
            // equals the link's text, so comparing content alone would take this for a link
            // already saved.
            QCOMPARE(::link(QFile::encodeName(shared).constData(), QFile::encodeName(blocking).constData()), 0);
        } else {
            QFile blocker(blocking);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            // The "inbox" row also comes here and leaves its file empty, since its place is what
            // matters.
            if (obstacle == "other"_L1)
                blocker.write("https://other.example/");
        }

        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        QTest::mouseClick(sheet.save, Qt::LeftButton);
        QCOMPARE(sheet.message->text(), saveFailed);
        QVERIFY(sheet.save->isEnabled());
        // A failed save must not start the pause, whose end would complete the request with 0
        // although nothing was stored.
        QVERIFY(!sheet.pause->isActive());
        QCOMPARE(sheet.exitCode(), -1);
        // Shows that the save did not write through the symbolic link.
        QVERIFY(!QFileInfo::exists(elsewhere));
        if (obstacle == "other"_L1 || obstacle == "hard"_L1) {
            QFile left(blocking);
            QVERIFY(left.open(QIODevice::ReadOnly));
            // The content must be as it was before the click, so the failed save has neither
            // replaced nor emptied the file.
            QCOMPARE(left.readAll(), obstacle == "other"_L1 ? "https://other.example/"_ba : text);
        }

        // Removing a symbolic or hard link takes away this one name and leaves what it leads to,
        // which is enough to clear the way.
        QVERIFY(obstacle == "folder"_L1 ? QDir().rmdir(blocking) : QFile::remove(blocking));
        QTest::mouseClick(sheet.save, Qt::LeftButton);
        QCOMPARE(sheet.message->text(), saved);
        QCOMPARE(linkFiles(scopeA).size(), 1);
        QTRY_COMPARE(sheet.exitCode(), 0);
    }

    void libraryChangedAfterTheSheetAppeared_data()
    {
        QTest::addColumn<QByteArray>("marker"); // "-": no marker file
        QTest::newRow("another library") << scopeB.toLatin1();
        QTest::newRow("signed out") << QByteArray();
        QTest::newRow("marker gone") << "-"_ba;
    }

    // The sheet became ready for scopeA, then the marker changes. Saving must notice this at the
    // click: the link may go neither to the library that is no longer active nor to one the sheet
    // was not opened for.
    void libraryChangedAfterTheSheetAppeared()
    {
        QFETCH(QByteArray, marker);
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        setMarker(marker == "-" ? std::nullopt : std::optional(marker));

        QTest::mouseClick(sheet.save, Qt::LeftButton);
        QCOMPARE(sheet.message->text(), saveFailed);
        // Still enabled, so the user can try again once the first library is active.
        QVERIFY(sheet.save->isEnabled());
        QVERIFY(!sheet.pause->isActive());
        QVERIFY(linkFiles(scopeA).isEmpty());
        QVERIFY(linkFiles(scopeB).isEmpty());
    }

    // "关闭" during the pause ends the request at once; the link is saved all the same.
    void closeDuringThePause()
    {
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        QTest::mouseClick(sheet.save, Qt::LeftButton);
        QVERIFY(sheet.pause->isActive());
        QTest::mouseClick(sheet.close, Qt::LeftButton);
        QCOMPARE(sheet.exitCode(), 1);
        QCOMPARE(linkFiles(scopeA).size(), 1);
        QTRY_VERIFY(!sheet.pause->isActive());
        // Checked again after the timer has stopped: the end of the pause must not turn the code
        // of a closed request from 1 into 0.
        QCOMPARE(sheet.exitCode(), 1);
    }

    void closingTheWindowIsClose()
    {
        Sheet sheet = show(itemsOf(sharedLink), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        // The view accepts the close event, and the request ends just as with the button, with 1
        // and without a file.
        QVERIFY(sheet.view->close());
        QCOMPARE(sheet.exitCode(), 1);
        QVERIFY(linkFiles(scopeA).isEmpty());
    }

    // Standard input whose writer keeps the pipe open: "关闭" still ends the request at once, and
    // the reading left behind ends harmlessly when the input does.
    void closeWhileStandardInputStaysOpen()
    {
        // ends[0] is the reading end given to the items, ends[1] the writing end kept by the test.
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        // Watches the attachment without keeping it alive. Once the block below has destroyed the
        // sheet and the items, a pending reading is what can still hold it.
        std::weak_ptr<SharedAttachment> input;
        {
            QList<SharedItem> items = CommandLineItems::items({}, ends[0]);
            QCOMPARE(items.size(), 1);
            input = items.first().attachments.first();
            Sheet sheet = show(std::move(items), m_inbox);
            // Nothing has been written to the pipe, so the sheet has to stay at its first message.
            QCOMPARE(sheet.message->text(), reading);
            QTest::mouseClick(sheet.close, Qt::LeftButton);
            QCOMPARE(sheet.exitCode(), 1);
        }
        const QByteArray late = "https://late.example/\n"_ba;
        QCOMPARE(::write(ends[1], late.constData(), size_t(late.size())), ssize_t(late.size()));
        ::close(ends[1]);
        // The attachment goes once closing the writing end lets the reading finish. The reading
        // end is closed after this, since the descriptor is in use until then.
        QTRY_VERIFY(input.expired());
        ::close(ends[0]);
        QVERIFY(linkFiles(scopeA).isEmpty());
    }

    // A writer that keeps standard input open after a link: the sheet reads on, since a text is
    // only used whole (what follows may make it too large), and is ready once the input ends.
    void aLinkOnStandardInputLeftOpen()
    {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        bool writerOpen = true;
        // Closes the pipe also when a check returns early. Declared before the items and the
        // sheet, it runs after they are destroyed. The flag prevents a second close of the writing
        // end, whose number might by then belong to another file.
        const auto closeEnds = qScopeGuard([&] {
            if (writerOpen)
                ::close(ends[1]);
            ::close(ends[0]);
        });
        const QByteArray start = "看看 https://open.example/a/b 很好\n"_ba;
        QCOMPARE(::write(ends[1], start.constData(), size_t(start.size())), ssize_t(start.size()));
        QList<SharedItem> items = CommandLineItems::items({}, ends[0]);
        QCOMPARE(items.size(), 1);
        // Taken before the items are moved into the sheet, so the test can ask the same attachment
        // for what has arrived.
        const std::shared_ptr<SharedAttachment> input = items.first().attachments.first();
        Sheet sheet = show(std::move(items), m_inbox);
        // Everything written so far has been read, and more may come.
        QCOMPARE(TaskWaiter::wait(input->load(SharedAttachment::Type::PlainText, start.size())), std::optional(start));
        // Gives the sheet a chance to act on the bytes read so far, so that the unchanged message
        // below means something.
        QCoreApplication::processEvents();
        QCOMPARE(sheet.message->text(), reading);
        QVERIFY(!sheet.save->isEnabled());

        const QByteArray end = "还有更多"_ba;
        QCOMPARE(::write(ends[1], end.constData(), size_t(end.size())), ssize_t(end.size()));
        QCoreApplication::processEvents();
        QCOMPARE(sheet.message->text(), reading);
        ::close(ends[1]);
        writerOpen = false;
        // Closing the writing end ends the input, and the whole text is now searched. The space
        // after the link ends it.
        QTRY_COMPARE(sheet.message->text(), u"https://open.example/a/b"_s);
        QVERIFY(sheet.save->isEnabled());
    }

    // A build that shares, with a container that cannot serve: the sheet names the folder instead
    // of blaming the build.
    void anUnusableContainerIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << u"link"_s;
        QTest::newRow("another user's folder") << u"foreign"_s;
    }

    void anUnusableContainerIsNamed()
    {
        QFETCH(QString, kind);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        // The same folder name as the real container but in a new data folder, so find() comes
        // upon it once XDG_DATA_HOME points there.
        const QString root = QDir(data.path()).filePath(QFileInfo(m_inbox->root()).fileName());
        QTemporaryDir elsewhere;
        if (kind == "link"_L1) {
            // The target is a folder of the current user, so it is refused for being reached
            // through a link and not for its owner.
            QVERIFY(QFile::link(elsewhere.path(), root));
        } else {
            // Changing a folder's owner needs root, so other users skip this row.
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkdir(root));
            // The id has just to differ from that of the user running the test, which is 0 here.
            QCOMPARE(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
        }
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // Puts the environment back on every way out, or the next call of ShareInbox::shared()
        // would look in a folder that is gone.
        const auto restore = qScopeGuard([&before] { qputenv("XDG_DATA_HOME", before); });
        const ShareInbox::Found found = ShareInbox::find();
        QVERIFY(!found.inbox);
        // The path is reported although there is no inbox; that is how the sheet can name the
        // folder.
        QCOMPARE(found.unusable, std::optional(root));

        Sheet sheet = show(itemsOf(sharedLink), found.inbox, found.unusable);
        QCOMPARE(sheet.message->text(), u"共享文件夹“%1”无法使用：它必须是当前用户自己的文件夹。"_s.arg(root));
        QVERIFY(!sheet.save->isEnabled());
    }

    void longLinksAreShortenedInTheMiddle_data()
    {
        QTest::addColumn<QString>("shared");
        QTest::addColumn<bool>("shortened");
        // The 120 segments differ by number and come to 1330 characters: 10 of 10, 90 of 11 and 20
        // of 12. With no repeated segment, a piece from the wrong place in the link would not pass
        // the checks for start and end.
        QString longPath;
        for (int i = 0; i < 120; ++i)
            longPath += u"segment-%1/"_s.arg(i);
        QTest::newRow("short") << u"https://short.example/a"_s << false;
        QTest::newRow("long") << u"https://long.example/"_s + longPath + u"end-of-link"_s << true;
    }

    void longLinksAreShortenedInTheMiddle()
    {
        QFETCH(QString, shared);
        QFETCH(bool, shortened);
        Sheet sheet = show(itemsOf(shared), m_inbox);
        QTRY_VERIFY(sheet.save->isEnabled());
        // text() keeps the whole link; shortening affects what shownText() gives.
        QCOMPARE(sheet.message->text(), shared);
        const QString shown = sheet.message->shownText();
        QVERIFY(sheet.message->lineCount() <= ShareMessageLabel::maximumLines);
        QVERIFY(sheet.message->width() <= ShareMessageLabel::widest);
        if (!shortened) {
            QCOMPARE(shown, shared);
            return;
        }
        QCOMPARE(sheet.message->lineCount(), ShareMessageLabel::maximumLines);
        QCOMPARE(shown.count(u"…"_s), 1);
        const qsizetype cut = shown.indexOf(u"…"_s);
        // The cut must lie in the middle fifth: with 200 characters shown, after index 80 and
        // before 120.
        QVERIFY(cut > shown.size() * 2 / 5 && cut < shown.size() * 3 / 5);
        QVERIFY(shared.startsWith(shown.left(cut)));
        // The ellipsis is one QChar, so what follows it starts at cut + 1 and must be the
        // unchanged end of the link.
        QVERIFY(shared.endsWith(shown.mid(cut + 1)));
        QVERIFY(shown.endsWith(u"end-of-link"_s));
        // The layout applies a new size hint later, through the event loop. The positions compared
        // next are right only after that.
        QTRY_COMPARE(sheet.message->size(), sheet.message->sizeHint());
        QVERIFY(sheet.message->geometry().bottom() < sheet.save->geometry().top());
    }

    // The sheet as people see it, in the platform's palette and in a dark one.
    void pictures()
    {
        const QPalette standard = QApplication::style()->standardPalette();
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : standard);
            // Called by hand because both palettes share one test function. Without it the second
            // round would find its link already waiting instead of saved, and no marker from the
            // end of the first.
            init();
            QString longLink = u"https://news.example.com/2024/05/"_s;
            for (int i = 0; i < 12; ++i)
                longLink += u"long-article-title-part-%1-"_s.arg(i);
            {
                Sheet sheet = show(itemsOf(longLink), m_inbox);
                QTRY_VERIFY(sheet.save->isEnabled());
                QVERIFY(picture(sheet, u"share-sheet-ready"_s, dark));
                QTest::mouseClick(sheet.save, Qt::LeftButton);
                QCOMPARE(sheet.message->text(), saved);
                QVERIFY(picture(sheet, u"share-sheet-saved"_s, dark));
            }
            {
                Sheet sheet = show(itemsOf(sharedLink), m_inbox);
                QTRY_VERIFY(sheet.save->isEnabled());
                // Changing the library after the sheet is ready is the way to a failed save here;
                // it needs no obstacle in the file system.
                setMarker(scopeB.toLatin1());
                QTest::mouseClick(sheet.save, Qt::LeftButton);
                QCOMPARE(sheet.message->text(), saveFailed);
                QVERIFY(picture(sheet, u"share-sheet-failed"_s, dark));
            }
            {
                setMarker(std::nullopt);
                Sheet sheet = show(itemsOf(sharedLink), m_inbox);
                QCOMPARE(sheet.message->text(), signedOut);
                QVERIFY(picture(sheet, u"share-sheet-no-library"_s, dark));
            }
        }
        // The palette belongs to the whole application and would otherwise stay dark for the tests
        // that follow.
        QApplication::setPalette(standard);
    }

    // The application signs in by e-mail and names its library in the marker; the sheet drops a
    // link there; the application's next refresh hands it to the service. Once signed out, the
    // sheet has nowhere to save.
    void theApplicationImportsWhatTheSheetSaves()
    {
        const QString email = u"reader@example.org"_s;
        const QString password = u"pass-word-1"_s;
        // The service and the store are given pointers to these objects, so they are declared
        // first and destroyed after their users.
        FakeAccounts accounts;
        accounts.addUser(email, password);
        FakeReadingService service;
        service.setAccounts(&accounts);
        QVERIFY(service.listen());
        FakeCredentialStore keychain;
        // Removes what init() set, so an active library found later must come from the login.
        setMarker(std::nullopt);

        // No READING_CACHE_DIR: that turns the inbox off.
        auto store = std::make_unique<LibraryStore>(
            LibraryStore::Environment {{u"READING_SERVICE_URL"_s, service.url()}}, &keychain);
        TaskWaiter::wait(store->start());
        TaskWaiter::wait(store->accounts().loginWithEmail(email, password));
        QVERIFY(store->cacheScope());
        // The store and the sheet agree through the marker alone: the inbox now reports the same
        // scope that the store keeps its cache under.
        QCOMPARE(m_inbox->active(), store->cacheScope());

        const QString shared = u"https://shared.example/from-another-program"_s;
        {
            // The inbox is looked up anew, as another program would do. The link stands between a
            // Chinese colon and full stop, and the capture must hold neither.
            Sheet sheet = show(itemsOf(u"推荐一篇：%1。"_s.arg(shared)), ShareInbox::shared());
            QTRY_VERIFY(sheet.save->isEnabled());
            QTest::mouseClick(sheet.save, Qt::LeftButton);
            QCOMPARE(sheet.message->text(), saved);
            // The file lies under the scope of the signed-in account, not under scopeA.
            QCOMPARE(linkFiles(*store->cacheScope()).size(), 1);
        }

        // The refresh sends the waiting link as one capture. The file must then be gone, or a
        // later refresh could send it again.
        TaskWaiter::wait(store->refresh());
        const QList<FakeReadingService::Request> captures = service.requests("POST", "/v1/captures");
        QCOMPARE(captures.size(), 1);
        QCOMPARE(captures.first().json().value("url"_L1).toString(), shared);
        QVERIFY(linkFiles(*store->cacheScope()).isEmpty());

        TaskWaiter::wait(store->accounts().logoutDevice());
        // Signing out clears the active library, so a sheet opened from now on offers no save.
        QVERIFY(!m_inbox->active());
        Sheet after = show(itemsOf(shared), ShareInbox::shared());
        QCOMPARE(after.message->text(), signedOut);
        QVERIFY(!after.save->isEnabled());
    }
};

// The sheet is made of widgets, so this needs a QApplication, unlike the test of receiving.
QTEST_MAIN(TestShareSheet)
#include "tst_sharesheet.moc"
