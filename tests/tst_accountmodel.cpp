/*
 * Checks the account panel's model without any user interface: which rows show, which controls are
 * enabled, the wording, and how mode switches and login checks change its state. model() builds a
 * ready baseline, a test changes the few fields it cares about, and the outcome is read back
 * through the model's query methods. For the large table, rows() and enabled() flatten those
 * queries into lists of names, so a row that wrongly appears fails a test just as a missing one
 * does.
 */
#include "Views/Account/BookAccountModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Used both as the constructor argument and as the stored service URL in model(), so the baseline
// counts as having a saved address.
const auto address = u"https://books.example"_s;

// The rows a model shows, by name, in panel order.
QStringList rows(const BookAccountModel &m)
{
    // Names are appended in the order of the calls below and QCOMPARE on lists is order-sensitive,
    // so expected lists in matrix_data() must follow the same sequence. Moving a call here breaks
    // rows whose expected order no longer matches.
    QStringList shown;
    const auto add = [&](bool condition, const char *name) {
        if (condition)
            shown << QString::fromLatin1(name);
    };
    add(m.showsAccountLine(), "account");
    add(m.showsMicrosoftLinked(), "linked");
    add(m.showsExpiredNotice(), "expired");
    add(m.showsSettingsHint(), "hint");
    add(m.showsMicrosoftButton(), "microsoft");
    add(m.showsCheckingText(), "checking");
    add(m.showsProviderNotice(), "notice");
    add(m.showsDivider(), "divider");
    add(m.showsUnsavedHint(), "unsaved");
    add(m.showsEmailEntry(), "email-mode");
    add(m.showsEmailForm(), "form");
    add(m.showsInviteField(), "invite");
    add(m.showsCodeRow(), "code");
    add(m.showsResetNote(), "reset-note");
    add(m.showsForgot(), "forgot");
    add(m.showsRegisterToggle(), "register");
    add(m.showsViewAccount(), "view-account");
    add(m.showsLogout(), "logout");
    add(m.showsSmartButton(), "smart");
    add(m.showsDeleteButton(), "delete");
    // The footer is split into two names because one query returns either content: a link gives
    // "privacy-link", a non-empty text gives "legacy-note". Both also require showsFooter(), so a
    // hidden footer adds neither.
    const auto footer = m.settingsPrivacyLine();
    add(m.showsFooter() && footer.link.has_value(), "privacy-link");
    add(m.showsFooter() && !footer.text.isEmpty(), "legacy-note");
    return shown;
}

// The enabled controls among those that can be disabled.
QStringList enabled(const BookAccountModel &m)
{
    // Visibility is not consulted here. The signed-out rows list "account-buttons" as enabled
    // although no logout or delete row is shown, so a name in this list says nothing about whether
    // the control is on screen.
    QStringList on;
    const auto add = [&](bool condition, const char *name) {
        if (condition)
            on << QString::fromLatin1(name);
    };
    add(m.microsoftEnabled(), "microsoft");
    add(m.emailEntryEnabled(), "email-mode");
    add(m.sendCodeEnabled(), "send-code");
    add(m.mainEnabled(), "main");
    add(m.accountButtonsEnabled(), "account-buttons");
    add(m.guestEnabled(), "guest");
    return on;
}

BookAccount account(bool linked)
{
    BookAccount value;
    value.userId = u"u1"_s;
    value.libraryId = u"l1"_s;
    value.email = u"reader@example.com"_s;
    value.microsoftLinked = linked;
    return value;
}

// Verification and legacy are three-state: nullopt stands for an option left unset, which the
// tests keep apart from an explicit false. Legacy defaults to unset, so most callers pass four
// arguments.
LoginOptions optionsWith(const QString &registration, bool microsoft, bool model, std::optional<bool> verification,
    std::optional<bool> legacy = std::nullopt)
{
    LoginOptions options;
    options.registration = registration;
    options.microsoft = microsoft;
    options.model = model;
    options.provider = u"Claude"_s;
    options.emailVerification = verification;
    options.legacy = legacy;
    return options;
}

// Baseline for the tests: signed out, address saved, no check running, everything in the options
// switched on. checkingLogin is cleared explicitly because a running check disables the Microsoft
// button, which would alter the enabled list of nearly every row. Changing a value here shifts the
// expectations of many tests at once.
BookAccountModel model(bool standalone)
{
    BookAccountModel m(address, standalone);
    m.store.serviceURL = address;
    m.checkingLogin = false;
    m.options = optionsWith(u"open"_s, true, true, true);
    return m;
}

} // namespace

// Lets QTest keep a whole model in a data column, since column values are stored through Qt's
// meta-type system. The macro has to stand at global scope, hence its place after the anonymous
// namespace.
Q_DECLARE_METATYPE(BookAccountModel)

class TestAccountModel : public QObject
{
    Q_OBJECT

private slots:
    // Values in a row must be streamed in the order of the columns: model, title, visible rows,
    // enabled controls. The row keeps its own copy of the model, so the scoped local m may go away
    // afterwards.
    void matrix_data()
    {
        QTest::addColumn<BookAccountModel>("m");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("enabled");

        {
            BookAccountModel m = model(true);
            QTest::newRow("signed out, sheet")
                << m << u"登录澜筑"_s << QStringList {u"microsoft"_s, u"divider"_s, u"email-mode"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            // Same state as the previous row but not standalone: the settings hint and privacy
            // link appear, and the divider goes.
            BookAccountModel m = model(false);
            QTest::newRow("signed out, settings")
                << m << u"登录澜筑"_s
                << QStringList {u"hint"_s, u"microsoft"_s, u"email-mode"_s, u"privacy-link"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            // A running check leaves the Microsoft button visible and adds the "checking" text,
            // but removes "microsoft" from the enabled list. Signing in by email stays possible
            // meanwhile.
            m.checkingLogin = true;
            QTest::newRow("checking options")
                << m << u"登录澜筑"_s << QStringList {u"microsoft"_s, u"checking"_s, u"divider"_s, u"email-mode"_s}
                << QStringList {u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            // Without Microsoft support the button is still shown, only disabled, and the notice
            // set on the next line explains it. How a check produces that notice is covered by
            // overlappingChecks().
            m.options = optionsWith(u"closed"_s, false, false, std::nullopt);
            m.providerNotice = u"当前书库未启用 Microsoft 登录"_s;
            QTest::newRow("no Microsoft")
                << m << u"登录澜筑"_s << QStringList {u"microsoft"_s, u"notice"_s, u"divider"_s, u"email-mode"_s}
                << QStringList {u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(false);
            m.store.token = u"t"_s;
            // An expired session falls back to the signed-out title and rows even though token and
            // account are still stored. Logout remains, so the leftover session can be dropped.
            m.store.sessionExpired = true;
            m.store.account = account(false);
            QTest::newRow("session expired")
                << m << u"登录澜筑"_s
                << QStringList {u"expired"_s, u"hint"_s, u"microsoft"_s, u"email-mode"_s, u"logout"_s, u"privacy-link"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            // A token whose account has not been loaded already counts as signed in, but
            // "view-account" stands in for the rows that need account data, such as smart and
            // delete.
            m.store.token = u"t"_s;
            QTest::newRow("token without account")
                << m << u"我的砚舍"_s << QStringList {u"account"_s, u"view-account"_s, u"logout"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            m.store.token = u"t"_s;
            m.store.account = account(false);
            QTest::newRow("signed in, not linked")
                << m << u"我的砚舍"_s
                << QStringList {u"account"_s, u"microsoft"_s, u"logout"_s, u"smart"_s, u"delete"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(false);
            m.store.token = u"t"_s;
            // Linking swaps the "microsoft" row for "linked"; compare the previous row, where the
            // button stays available to a signed-in reader.
            m.store.account = account(true);
            QTest::newRow("linked")
                << m << u"我的砚舍"_s
                << QStringList {u"account"_s, u"linked"_s, u"logout"_s, u"smart"_s, u"delete"_s, u"privacy-link"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(false);
            m.store.token = u"t"_s;
            m.store.account = account(false);
            // Legacy is the fifth argument. Smart is expected to be absent although the model
            // option is true, delete is absent too, and the footer carries text instead of a link.
            m.options = optionsWith(u"closed"_s, true, true, std::nullopt, true);
            QTest::newRow("legacy options")
                << m << u"我的砚舍"_s << QStringList {u"account"_s, u"microsoft"_s, u"logout"_s, u"legacy-note"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            m.store.token = u"t"_s;
            m.store.account = account(false);
            m.options.model = false;
            // Keeps the smart row visible although options.model is false: a feature that is
            // already on must still be reachable to switch off.
            m.ai = true;
            QTest::newRow("smart organisation on without the option")
                << m << u"我的砚舍"_s
                << QStringList {u"account"_s, u"microsoft"_s, u"logout"_s, u"smart"_s, u"delete"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(false);
            // Differs from store.serviceURL, so the unsaved hint appears and both the Microsoft
            // and the account buttons are disabled. Switching to email mode and leaving as a guest
            // do not depend on the saved address.
            m.serviceAddress = u"https://other.example"_s;
            m.store.token = u"t"_s;
            m.store.account = account(false);
            QTest::newRow("address not saved")
                << m << u"我的砚舍"_s
                << QStringList {u"account"_s, u"microsoft"_s, u"unsaved"_s, u"logout"_s, u"smart"_s, u"delete"_s,
                       u"privacy-link"_s}
                << QStringList {u"email-mode"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            // Busy overrides everything else: email and password are filled in, yet the enabled
            // list is empty. The visible rows are unaffected by it.
            m.busy = true;
            m.showEmail = true;
            m.email = u"a"_s;
            m.password = u"b"_s;
            QTest::newRow("action running")
                << m << u"邮箱登录"_s << QStringList {u"email-mode"_s, u"form"_s, u"forgot"_s, u"register"_s}
                << QStringList {};
        }
        {
            BookAccountModel m = model(true);
            m.showEmail = true;
            m.options = optionsWith(u"closed"_s, true, false, std::nullopt);
            // Three spaces satisfy the check for a filled-in email, so send-code and main are both
            // enabled; the model does not trim here.
            m.email = u"   "_s;
            m.password = u"x"_s;
            QTest::newRow("sign-in mode, registration closed, spaces count")
                << m << u"邮箱登录"_s << QStringList {u"email-mode"_s, u"form"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"send-code"_s, u"main"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            m.showEmail = true;
            m.creating = true;
            // Invite registration shows the invite field. Verification is unset, so there is no
            // code row and main needs no code; it is also enabled with the invite left blank.
            m.options = optionsWith(u"invite"_s, true, false, std::nullopt);
            m.email = u"a@b"_s;
            m.password = u"p"_s;
            QTest::newRow("registration by invite, no verification")
                << m << u"创建书库"_s << QStringList {u"email-mode"_s, u"form"_s, u"invite"_s, u"register"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"send-code"_s, u"main"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            m.showEmail = true;
            m.creating = true;
            m.options = optionsWith(u"open"_s, true, false, true);
            m.email = u"a@b"_s;
            m.password = u"p"_s;
            // Five characters, one short of the required six, so "main" is missing from the
            // enabled list. Send-code stays enabled because it does not wait for a code.
            m.mailCode = u"12345"_s;
            QTest::newRow("open registration with verification, short code")
                << m << u"创建书库"_s << QStringList {u"email-mode"_s, u"form"_s, u"code"_s, u"register"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"send-code"_s, u"account-buttons"_s, u"guest"_s};
        }
        {
            BookAccountModel m = model(true);
            m.showEmail = true;
            // Reset mode asks for a code, adds its note and hides the register toggle, while the
            // forgot toggle stays as the way back. The six letters set below are enough to enable
            // main.
            m.resetting = true;
            m.options = optionsWith(u"open"_s, true, false, true);
            m.email = u"a@b"_s;
            m.password = u"p"_s;
            m.mailCode = u"abcdef"_s;
            QTest::newRow("reset mode")
                << m << u"找回密码"_s << QStringList {u"email-mode"_s, u"form"_s, u"code"_s, u"reset-note"_s, u"forgot"_s}
                << QStringList {u"microsoft"_s, u"email-mode"_s, u"send-code"_s, u"main"_s, u"account-buttons"_s, u"guest"_s};
        }
    }

    void matrix()
    {
        QFETCH(BookAccountModel, m);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, enabled);
        QCOMPARE(m.title(), title);
        // The leading :: is needed because QFETCH has just declared locals named rows and enabled,
        // which hide the helper functions.
        QCOMPARE(::rows(m), rows);
        QCOMPARE(::enabled(m), enabled);
    }

    // Pins the rule that a code is exactly six user-perceived characters of whatever kind, with no
    // trimming and no digit check.
    void codeLength_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("six digits") << u"123456"_s << true;
        QTest::newRow("six letters") << u"abcdef"_s << true;
        QTest::newRow("five") << u"12345"_s << false;
        QTest::newRow("seven") << u"1234567"_s << false;
        QTest::newRow("six spaces") << u"      "_s << true;
        // Six user-perceived characters of two code points each.
        QTest::newRow("combining accents") << u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"_s << true;
        // Six UTF-16 units but five characters, as the accent merges with the 5, so it is
        // rejected.
        QTest::newRow("five and an accent") << u"12345\u0301"_s << false;
        // Emoji outside the basic plane and a joined family count one each.
        QTest::newRow("emoji") << u"\U0001F600\U0001F600\U0001F600\U0001F468\u200D\U0001F469\u200D\U0001F467ab"_s
                               << true;
        // Has the same twelve UTF-16 units as the accepted accent row above, so a check based on
        // QString::size() could not pass both.
        QTest::newRow("twelve units, twelve characters") << u"abcdefabcdef"_s << false;
    }

    // Reset mode is used because it demands a code whatever the verification option says, and
    // email and password are filled so that the code alone decides mainEnabled().
    void codeLength()
    {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        BookAccountModel m = model(true);
        m.showEmail = true;
        m.resetting = true;
        m.email = u"a@b"_s;
        m.password = u"p"_s;
        m.mailCode = code;
        QCOMPARE(m.mainEnabled(), accepted);
        // Without a code row the code is not required.
        m.resetting = false;
        QVERIFY(m.mainEnabled());
    }

    void addressIsSaved_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("same") << address << true;
        QTest::newRow("spaces and slashes") << u"  https://books.example//\n"_s << true;
        QTest::newRow("letter case") << u"https://Books.example"_s << false;
        QTest::newRow("other") << u"https://books.example/x"_s << false;
    }

    void addressIsSaved()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        BookAccountModel m = model(false);
        m.serviceAddress = typed;
        QCOMPARE(m.addressIsSaved(), saved);
    }

    // Registration needs a code only when verification is explicitly true, so unset means no.
    // Resetting needs one even when verification is false.
    void needsCode()
    {
        BookAccountModel m = model(true);
        m.options.emailVerification = std::nullopt;
        m.creating = true;
        QVERIFY(!m.needsCode());
        m.options.emailVerification = true;
        QVERIFY(m.needsCode());
        m.creating = false;
        m.resetting = true;
        m.options.emailVerification = false;
        QVERIFY(m.needsCode());
    }

    void transitions()
    {
        BookAccountModel m = model(true);
        m.email = u"keep@me"_s;
        m.password = u"secret"_s;
        m.invite = u"i"_s;
        m.mailCode = u"c"_s;
        m.delivery = u"d"_s;
        m.message = u"m"_s;
        m.toggleEmailMode();
        QVERIFY(m.showEmail);
        // Filled again so that closing the form has to clear it, not just opening it. The email is
        // the one typed value that survives both toggles.
        m.password = u"again"_s;
        m.toggleEmailMode();
        QVERIFY(!m.showEmail);
        QCOMPARE(m.email, u"keep@me"_s);
        QVERIFY(m.password.isEmpty() && m.invite.isEmpty() && m.mailCode.isEmpty() && m.delivery.isEmpty()
            && m.message.isEmpty());

        // Called while the email form is closed, so it must open the form as well as switch to
        // registration.
        m.toggleRegistration();
        QVERIFY(m.showEmail && m.creating);
        QCOMPARE(m.mainTitle(), u"注册并登录"_s);
        QCOMPARE(m.registerTitle(), u"已有账号，返回登录"_s);
        // Goes back to plain sign-in first, so that reset mode is entered without registration
        // still being on.
        m.toggleRegistration();
        m.toggleForgot();
        QVERIFY(m.resetting);
        QCOMPARE(m.passwordTitle(), u"新密码（至少 8 位）"_s);
        QCOMPARE(m.forgotTitle(), u"返回登录"_s);
        // Finishing a reset returns to sign-in with the success text in delivery and the email
        // kept, ready for the new password.
        m.passwordReset();
        QVERIFY(!m.resetting);
        QCOMPARE(m.delivery, u"密码已重置，请使用新密码登录。"_s);
        QCOMPARE(m.email, u"keep@me"_s);
    }

    void deletionWord()
    {
        BookAccountModel m = model(true);
        m.openDeletion();
        QVERIFY(m.deleting);
        // The trailing space matters: the word is compared exactly, without trimming. A mismatch
        // sets the message and also closes the dialog, so another attempt has to go through
        // openDeletion() again, which starts with an empty field.
        m.deletion = u"删除书库 "_s;
        QVERIFY(!m.confirmDeletion());
        QCOMPARE(m.message, u"请输入「删除书库」确认"_s);
        QVERIFY(!m.deleting);
        m.openDeletion();
        QVERIFY(m.deletion.isEmpty());
        m.deletion = u"删除书库"_s;
        QVERIFY(m.confirmDeletion());
        QVERIFY(m.deletion.isEmpty());
    }

    // beginCheck() returns an id, and results are applied only while that id is the latest one
    // issued. A slow reply to an earlier check therefore cannot overwrite the options or notice of
    // a newer one.
    void overlappingChecks()
    {
        BookAccountModel m = model(true);
        const QUuid older = m.beginCheck();
        const QUuid newer = m.beginCheck();
        m.checkSucceeded(newer, false, optionsWith(u"open"_s, false, false, std::nullopt));
        m.checkEnded(newer);
        QCOMPARE(m.providerNotice, u"当前书库未启用 Microsoft 登录"_s);
        QVERIFY(!m.checkingLogin);
        // The older check ends last: nothing changes, not even checkingLogin.
        m.checkSucceeded(older, false, optionsWith(u"invite"_s, true, true, true));
        m.checkEnded(older);
        QCOMPARE(m.options.registration, u"open"_s);
        QCOMPARE(m.providerNotice, u"当前书库未启用 Microsoft 登录"_s);
        // A cancelled latest check clears checkingLogin and keeps the rest.
        const QUuid cancelled = m.beginCheck();
        // The true argument marks the failure as a cancellation. Unlike the real failure at the
        // end of this test, it leaves the earlier options in place.
        m.checkFailed(cancelled, true, u"x"_s);
        m.checkEnded(cancelled);
        QVERIFY(!m.checkingLogin);
        QCOMPARE(m.options.registration, u"open"_s);
        // A later success with Microsoft empties the notice.
        const QUuid latest = m.beginCheck();
        m.checkSucceeded(latest, false, optionsWith(u"open"_s, true, false, std::nullopt));
        QVERIFY(m.providerNotice.isEmpty());
        const QUuid failing = m.beginCheck();
        m.checkFailed(failing, false, u"请先保存有效的服务地址。"_s);
        // A real failure drops the options back to their defaults, so nothing from the previous
        // successful check lingers, and its text becomes the notice.
        QCOMPARE(m.options, LoginOptions());
        QCOMPARE(m.providerNotice, u"请先保存有效的服务地址。"_s);
    }

    void texts()
    {
        BookAccountModel m = model(true);
        // An empty provider name is inserted as it is, leaving just the space before the full stop
        // in the expected text.
        m.options.provider.clear();
        QCOMPARE(m.smartDialogMessage(),
            u"后续任务会将同库最多 12 篇文章的标题、作者、正文片段和相关条目名交给 。排除回收站正文、个人笔记及批注。可随时关闭。"_s);
        QCOMPARE(m.guestTitle(), u"先看看澜筑 →"_s);
        m.store.token = u"t"_s;
        // guestTitle() still offers the way back with an expired session, whereas title() treats
        // the same state as signed out.
        m.store.sessionExpired = true;
        QCOMPARE(m.guestTitle(), u"返回澜筑"_s);
        QVERIFY(m.showsSubtitle());
        // Legacy options suppress the link; once unset, it is built from the service address plus
        // /privacy.
        m.options.legacy = true;
        QVERIFY(!m.sheetPrivacyLink());
        m.options.legacy = std::nullopt;
        QCOMPARE(m.sheetPrivacyLink(), QUrl(u"https://books.example/privacy"_s));
        QVERIFY(!m.effectiveDark());
        m.toggleAppearance();
        QVERIFY(m.effectiveDark());
        // The system turns dark after the user has already chosen dark. Toggling flips the
        // appearance in effect, so the result is light and the choice outranks the system setting.
        m.systemDark = true;
        m.toggleAppearance();
        QVERIFY(!m.effectiveDark());
    }
};


// Runs the tests under QCoreApplication, which suffices for a model without widgets. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAccountModel)
#include "tst_accountmodel.moc"
