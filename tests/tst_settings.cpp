/*
 * Drives the settings form by mouse and key, then reads the outcome from the form's widgets, the
 * form's own state and the store behind it. init() starts a fixture and builds a form on its store
 * before every test row, and cleanup() takes them down in the opposite order. Saving ends later
 * than the click that starts it, so the tests wait for the saving state to finish before they
 * compare. Tests about the window itself build a SettingsWindow on the same store, and some first
 * sign the store out or replace it.
 */
#include "App/SettingsWindow.h"
#include "ContrastRatio.h"
#include "DrawnColours.h"
#include "FakeAccounts.h"
#include "FakeReadingService.h"
#include "Library/AccountCalls.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Pages/VorthSettings.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Views/Account/BookAccountSection.h"
#include "Views/Theme/SystemColors.h"
#include "WidgetGrabs.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The settings window's form on a real store against the fake reading service.
class TestSettings : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // Both are references to the fixture's own pointers, so assigning m_store in a test replaces
    // the store the fixture holds. m_fixture has to stay declared above them, because members are
    // initialised in order of declaration.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // Built on a plain pointer to the store, so it has to be reset before that store is replaced
    // or stopped.
    std::unique_ptr<VorthSettings> m_settings;
    // Issues the tokens of signed-in accounts; outlives the service that serves it.
    std::unique_ptr<FakeAccounts> m_accounts;

    // Looked up by object name on each call, because init() builds a new form every time.
    // findChild() returns null when no child has the name, so these strings must match the names
    // the form gives its widgets.
    QLineEdit *addressField() const { return m_settings->findChild<QLineEdit *>(u"settings-service-url"_s); }
    QLineEdit *tokenField() const { return m_settings->findChild<QLineEdit *>(u"settings-token"_s); }
    QLabel *feedback() const { return m_settings->findChild<QLabel *>(u"settings-feedback"_s); }
    QPushButton *saveButton() const { return m_settings->findChild<QPushButton *>(u"settings-save"_s); }

    // Runs the event loop until the form reports that it is no longer saving. The click has to
    // enter the saving state before it returns, otherwise the wait would end at once.
    void saveAndWait()
    {
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_settings->isSaving());
    }

private slots:
    void initTestCase()
    {
        // Test mode moves the QStandardPaths locations to separate directories, away from the
        // user's own settings and caches.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().install();
        // A fixed start in light: the colour checks compare with resolve(false), and appearance()
        // expects the second choice to be the current one.
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    void init()
    {
        // The store comes first, because the form is given a pointer to it and shows its values as
        // soon as it is built.
        QVERIFY(m_fixture.start(Snapshot {}));
        m_settings = std::make_unique<VorthSettings>(m_store.get());
        m_settings->show();
        // Clicks and the isVisible() checks in the tests need a form that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_settings.get()));
    }

    void cleanup()
    {
        // The order matters: the form points to the store, and the service may still point to
        // m_accounts. So the form goes first, then the fixture, then the accounts.
        m_settings.reset();
        m_fixture.stop();
        m_accounts.reset();
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    void shownFromTheStore()
    {
        // Plain numbers pin the form's size here, while wholeFormInTheWindow() compares the window
        // with the constants.
        QCOMPARE(m_settings->size(), QSize(460, 510));
        QCOMPARE(addressField()->text(), m_service->url());
        QCOMPARE(tokenField()->text(), m_service->token());
        QCOMPARE(tokenField()->echoMode(), QLineEdit::Password);
        // The label already exists as a child but stays hidden while there is nothing to report.
        QVERIFY(!feedback()->isVisible());
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*m_settings, u"settings"_s, dark); });
    }

    // Each address is saved with the token unchanged; the field keeps what was typed.
    void address_data()
    {
        QTest::addColumn<QString>("typed"); // "%1" stands for the fake service's address
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("line"); // empty: "设置已保存"
        const QString refused = u"请输入 HTTPS 服务地址。本机服务可使用 HTTP。"_s;
        QTest::newRow("unchanged") << u"%1"_s << false << QString();
        // Blanks, the line break and trailing slashes are dropped on the way to the store: with
        // the service at S, typing "  S//" and a line break still saves S.
        QTest::newRow("blanks and slashes") << u"  %1//\n"_s << false << QString();
        // Nothing is left of this text once blanks and slashes are gone, and the empty rest is
        // refused with the same line as a bad address.
        QTest::newRow("slashes only") << u" /// "_s << true << refused;
        QTest::newRow("plain http elsewhere") << u"http://reading.example.com"_s << true << refused;
    }

    void address()
    {
        QFETCH(QString, typed);
        QFETCH(bool, failed);
        QFETCH(QString, line);
        // Only rows with the marker go through arg(), which prints a warning when there is no
        // place marker to replace.
        const QString text = typed.contains(u"%1"_s) ? typed.arg(m_service->url()) : typed;
        addressField()->setText(text);
        saveAndWait();
        QCOMPARE(addressField()->text(), text);
        // One expectation covers both outcomes: an accepted row is tidied to the address the store
        // already had, and a refused row must leave the store untouched.
        QCOMPARE(m_store->serviceURL(), m_service->url());
        QCOMPARE(m_store->token(), m_service->token());
        QCOMPARE(m_settings->failed(), failed);
        QCOMPARE(feedback()->text(), line.isEmpty() ? VorthSettings::savedText() : line);
        QVERIFY(feedback()->isVisible());
        // The colour tells the outcomes apart as well as the text: red for a refusal, the
        // secondary label colour for a plain confirmation.
        const QColor expected = (failed ? SystemColors::red() : SystemColors::secondaryLabel()).resolve(false);
        QCOMPARE(feedback()->palette().color(QPalette::WindowText), expected);
        // The pictures come last because taking them switches the appearance, and the colour above
        // is compared in light.
        if (failed)
            WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*m_settings, u"settings-refused"_s, dark); });
    }

    // A save that changes the token is answered by the token rule: the field takes the store's
    // token and the line stays empty.
    void newTokenEndsWithoutALine()
    {
        // The blanks around the token are trimmed, and the trimmed token replaces the typed text
        // in the field. The address field, by contrast, keeps its text as typed.
        tokenField()->setText(u"  other-token "_s);
        saveAndWait();
        QCOMPARE(m_store->token(), u"other-token"_s);
        QCOMPARE(tokenField()->text(), u"other-token"_s);
        QVERIFY(m_settings->feedback().isEmpty());
        QVERIFY(!feedback()->isVisible());
    }

    // The store takes the address but cannot open the next library's cache: the store's text in red,
    // also when the switch changed the token.
    void failedSwitch_data()
    {
        QTest::addColumn<QString>("address"); // empty: the service's
        QTest::addColumn<QString>("token");   // empty: unchanged
        QTest::newRow("new token") << QString() << u"other-token"_s;
        // Plain HTTP gets past the address check because this is the local machine, so the failure
        // comes from the cache and not from a refused address.
        QTest::newRow("new address") << u"http://127.0.0.1:1"_s << QString();
    }

    void failedSwitch()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        const QString nextAddress = address.isEmpty() ? m_service->url() : address;
        // With a new address the token does not move along: the next library is signed out.
        const QString nextToken = token.isEmpty() ? QString() : token;
        // The cache's place is named by address and token together, so either row leads to a new
        // path. An ordinary file at that path keeps the cache from being opened.
        QFile blocker(m_fixture.caches.filePath(LibrarySession::cacheKey(nextAddress, nextToken)));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Closing leaves the file on disk, where it must already be when the save switches
        // libraries.
        blocker.close();
        // Only the field that changes is typed into; the other still holds the value it took from
        // the store.
        if (!address.isEmpty())
            addressField()->setText(address);
        if (!token.isEmpty())
            tokenField()->setText(token);
        saveAndWait();
        // The switch is not rolled back: the store keeps the new address although it ends up
        // without a cache.
        QCOMPARE(m_store->serviceURL(), nextAddress);
        QVERIFY(!m_store->cache());
        QVERIFY(!m_store->statusMessage().isEmpty());
        QVERIFY(m_settings->failed());
        // A changed token normally ends with an empty line, as in newTokenEndsWithoutALine(), but
        // a failure must not be swallowed by that rule.
        QCOMPARE(m_settings->feedback(), m_store->statusMessage());
        QVERIFY(feedback()->isVisible());
        QCOMPARE(feedback()->text(), m_store->statusMessage());
        QCOMPARE(feedback()->palette().color(QPalette::WindowText), SystemColors::red().resolve(false));
    }

    // Watches a save from outside through savingChanged: one signal with true at the start, one
    // with false at the end, and a usable button afterwards.
    void savingDisablesTheButton()
    {
        QSignalSpy saving(m_settings.get(), &VorthSettings::savingChanged);
        QTest::keyClick(addressField(), Qt::Key_Return);
        QTRY_COMPARE(saving.size(), 2);
        QCOMPARE(saving[0].first().toBool(), true);
        QCOMPARE(saving[1].first().toBool(), false);
        QVERIFY(saveButton()->isEnabled());
        QCOMPARE(m_settings->feedback(), VorthSettings::savedText());
    }

    // Signing out in the panel clears the token and the line, and keeps the typed address.
    void signOutInThePanel()
    {
        // A first save puts up the confirmation line, so that there is something for signing out
        // to clear.
        saveAndWait();
        QCOMPARE(m_settings->feedback(), VorthSettings::savedText());
        auto *logout = m_settings->findChild<QPushButton *>(u"apple-account-logout"_s);
        QVERIFY(logout);
        // The button may need a moment to become usable, and a click on a hidden or disabled
        // button would do nothing.
        QTRY_VERIFY(logout->isVisible() && logout->isEnabled());
        QTest::mouseClick(logout, Qt::LeftButton);
        // The checks below do not wait, so the form has to have cleared its field and line by the
        // time the store's token is gone.
        QTRY_VERIFY(m_store->token().isEmpty());
        QVERIFY(tokenField()->text().isEmpty());
        QVERIFY(m_settings->feedback().isEmpty());
        QVERIFY(!feedback()->isVisible());
        QCOMPARE(addressField()->text(), m_service->url());
    }

    // Return saves from every field of the service form and from the focused save button.
    void returnSaves_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("address") << u"settings-service-url"_s;
        QTest::newRow("token") << u"settings-token"_s;
        QTest::newRow("save button") << u"settings-save"_s;
    }

    void returnSaves()
    {
        QFETCH(QString, field);
        // Found as a plain QWidget, since the rows name both line edits and a push button.
        QWidget *target = m_settings->findChild<QWidget *>(field);
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QSignalSpy saving(m_settings.get(), &VorthSettings::savingChanged);
        QTest::keyClick(target, Qt::Key_Return);
        // Two signals mean that one save has started and ended, so the next key press does not
        // fall into a running save.
        QTRY_COMPARE(saving.size(), 2);
        QCOMPARE(m_settings->feedback(), VorthSettings::savedText());
        // Enter on the keypad is a different key from Return and must save too, which brings the
        // count from 2 to 4.
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(saving.size(), 4);
    }

    // The window closes on Escape, and is a window named by its title for a screen reader.
    void escapeClosesTheWindow()
    {
        SettingsWindow window(m_store.get(), nullptr);
        window.bringForward();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(shown);
        QCOMPARE(shown->role(), QAccessible::Window);
        QCOMPARE(shown->text(QAccessible::Name), u"设置"_s);
        QLineEdit *address = window.findChild<QLineEdit *>(u"settings-service-url"_s);
        address->setFocus();
        // The key goes to the focused field and not to the window, so the field must not keep
        // Escape for itself.
        QTest::keyClick(address, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        // Shown again, it starts from the store once more.
        window.bringForward();
        // The pointer taken before closing is used again below, so closing must hide the window
        // and keep its widgets.
        QVERIFY(window.isVisible());
        QCOMPARE(address->text(), m_service->url());
    }

    // The window closes on the desktop's close key too, from wherever the focus is in it.
    void closeKey_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("address field") << u"settings-service-url"_s;
        QTest::newRow("account panel's button") << u"account-email-mode"_s;
        QTest::newRow("appearance choice") << u"settings-appearance"_s;
    }

    void closeKey()
    {
        QFETCH(QString, focus);
        // An empty token signs the store out, which brings up the e-mail button that one of the
        // rows puts the focus on.
        TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        SettingsWindow window(m_store.get(), nullptr);
        window.bringForward();
        // Being exposed is not enough here: QApplication::focusWidget() reports a widget only
        // while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *target = window.findChild<QWidget *>(focus);
        QVERIFY(target);
        QTRY_VERIFY(target->isVisible());
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!window.isVisible());
    }

    // At the default font the whole form fits the window's 460 × 510, the account section in each
    // of its usual states: nothing to scroll to reach "外观". The account's buttons are the
    // program's own push buttons, as tall as "保存设置" and drawn on the same face, with readable
    // titles.
    void wholeFormInTheWindow_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("signed out") << u"signed out"_s
                                    << QStringList {u"account-email-mode"_s, u"account-options-retry"_s};
        // This row has no branch of its own in the test: the store keeps the token the fixture
        // started it with.
        QTest::newRow("token") << u"token"_s << QStringList {u"account-load"_s, u"apple-account-logout"_s};
        QTest::newRow("account") << u"account"_s
                                 << QStringList {u"apple-account-logout"_s, u"account-model"_s, u"account-delete"_s};
    }

    void wholeFormInTheWindow()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, buttons);
        // The form from init() points to the store that the account branch replaces, so it has to
        // go first.
        m_settings.reset();
        if (account == u"signed out"_s) {
            TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        } else if (account == u"account"_s) {
            m_accounts = std::make_unique<FakeAccounts>();
            // The service must know the accounts before a store arrives with a token that they
            // issued.
            m_service->setAccounts(m_accounts.get());
            const FakeAccounts::User user = m_accounts->addUser(u"reader@example.org"_s, u"pass-word-1"_s);
            m_store = m_fixture.storeFor(m_accounts->issueToken(user.userId));
            TaskWaiter::wait(m_store->accounts().loadAccount());
            QVERIFY(m_store->account());
        }
        SettingsWindow window(m_store.get(), nullptr);
        window.bringForward();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(VorthSettings::windowWidth, VorthSettings::windowHeight));
        BookAccountSection *panel = window.settings()->accountSection();
        // The panel's content can still change while the login is being checked, so nothing is
        // measured before that ends.
        QTRY_VERIFY(!panel->model().checkingLogin);
        auto *save = window.findChild<QPushButton *>(u"settings-save"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            // Delivers pending layout requests now, so that sizes and positions are final before
            // they are measured.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QVERIFY(WidgetGrabs::save(window, u"settings-window-"_s + QString(account).replace(u' ', u'-'), dark));
            auto *scroll = window.findChild<QScrollArea *>(u"settings-scroll"_s);
            // A maximum of 0 means that the content is no taller than the viewport.
            QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
            auto *theme = window.findChild<QComboBox *>(u"settings-appearance"_s);
            // Moved into the viewport's coordinates, so that contains() tells whether the whole
            // box is in view and not just its top edge.
            const QRect shown(theme->mapTo(scroll->viewport(), QPoint()), theme->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(u"%1 below %2"_s.arg(shown.bottom())
                .arg(scroll->viewport()->height())));
            const QImage picture = window.grab().toImage();
            const auto drawn = [&](QPushButton *button) {
                // Two pixels come off each side to keep the button's edge out of the colours: 100
                // × 30 is read as 96 × 26.
                return DrawnColours::of(picture, QRect(button->mapTo(&window, QPoint()), button->size()).adjusted(2, 2, -2, -2));
            };
            const DrawnColours saveColours = drawn(save);
            for (const QString &name : buttons) {
                auto *button = window.findChild<QPushButton *>(name);
                QVERIFY2(button && button->isVisible(), qPrintable(name));
                QCOMPARE(button->height(), save->height());
                const DrawnColours colours = drawn(button);
                // Two equal colours have a ratio of 1, so a limit of 1.1 lets through only a
                // barely different face. Both colours come from the same picture and so from the
                // same appearance.
                QVERIFY2(contrastRatio(colours.background, saveColours.background) < 1.1,
                    qPrintable(u"%1: %2, 保存设置: %3"_s.arg(name, colours.background.name(),
                        saveColours.background.name())));
                QVERIFY2(colours.contrast >= 4.5, qPrintable(u"%1: %2 on %3"_s.arg(name, colours.ink.name(),
                    colours.background.name())));
            }
        });
    }

    // Return in the panel's own fields belongs to the panel.
    void returnInThePanelDoesNotSave()
    {
        TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        QSignalSpy saving(m_settings.get(), &VorthSettings::savingChanged);
        // The password field exists before the e-mail mode is opened; it is only hidden until the
        // click below.
        QLineEdit *password = m_settings->accountSection()->findChild<QLineEdit *>(u"account-password"_s);
        QVERIFY(password);
        auto *emailMode = m_settings->findChild<QPushButton *>(u"account-email-mode"_s);
        QTRY_VERIFY(emailMode->isVisible() && emailMode->isEnabled());
        QTest::mouseClick(emailMode, Qt::LeftButton);
        QTRY_VERIFY(password->isVisible());
        password->setFocus();
        QTest::keyClicks(password, u"secret"_s);
        QTest::keyClick(password, Qt::Key_Return);
        // Gives queued events a turn, so that a save set off late by Return would still reach the
        // spy.
        QTest::qWait(0);
        QCOMPARE(saving.size(), 0);
        QVERIFY(m_settings->feedback().isEmpty());
    }

    void addressReachesThePanel()
    {
        // There is no save and no wait here: the panel follows the field as its text changes.
        // setText() emits textChanged but not textEdited, so following the latter alone would not
        // pass.
        addressField()->setText(u"https://typed.example"_s);
        QCOMPARE(m_settings->accountSection()->model().serviceAddress, u"https://typed.example"_s);
    }

    void appearance()
    {
        auto *choice = m_settings->findChild<QComboBox *>(u"settings-appearance"_s);
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), u"跟随系统"_s);
        QCOMPARE(choice->itemText(1), u"浅色"_s);
        QCOMPARE(choice->itemText(2), u"深色"_s);
        QCOMPARE(choice->currentIndex(), 1);
        // On the closed box a key moves the choice by one and applies it at once: Down goes from 1
        // to 2, dark, and two steps Up lead to 0, the system's.
        QTest::keyClick(choice, Qt::Key_Down);
        QCOMPARE(Appearance::shared().mode(), Appearance::Mode::Dark);
        QVERIFY(Appearance::shared().isDark());
        QTest::keyClick(choice, Qt::Key_Up);
        QTest::keyClick(choice, Qt::Key_Up);
        QCOMPARE(Appearance::shared().mode(), Appearance::Mode::System);
    }
};

// The widgets need a full QApplication, which this macro creates. The class is declared in a
// source file, so its moc output has to be included below.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
