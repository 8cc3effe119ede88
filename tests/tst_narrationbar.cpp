// The narration bar, driven through its buttons and menus over a scripted synthesiser.
#include "ArticleText.h"
#include "FakeSpeechBackend.h"
#include "Library/Article.h"
#include "Reader/Speech/NarrationBar.h"
#include "Reader/Speech/NarrationSettings.h"
#include "Reader/Speech/Narrator.h"
#include "Views/Theme/Appearance.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using Gender = SpeechVoice::Gender;


// One block holding two sentences. The tests below rely on the narrator sending them as two
// separate parts, "第一句。" first and "第二句。" once the first has finished.
const Article twoParts = articleOf({textBlock(u"第一句。第二句。"_s)});

// One voice of each gender in the same language, so a spoken voice id tells which menu item was in
// force: "f" for 女声, "m" for 男声.
const QList<SpeechVoice> voices {
    FakeSpeechBackend::voice(u"f"_s, u"zh-CN"_s, Gender::Female),
    FakeSpeechBackend::voice(u"m"_s, u"zh-CN"_s, Gender::Male),
};

// A window holding one bar over a scripted synthesiser.
struct Window {
    explicit Window(const Article &article, QList<SpeechVoice> installed = voices, int width = 560)
    {
        // The bar receives the backend as a unique_ptr, and this raw pointer is kept beside it
        // only to script and inspect it. It must not be used once the bar is gone.
        fake = new FakeSpeechBackend(std::move(installed));
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        // With no margins the bar starts at the window's top left corner, which the pixel check in
        // visibility() and the cropping in grab() both count on.
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new NarrationBar(article, std::unique_ptr<SpeechBackend>(fake), host.get());
        layout->addWidget(bar);
        // The stretch takes the spare height under the bar, so the bar's height follows its own
        // content and can be compared between tests.
        layout->addStretch();
        host->resize(width, 160);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    // Looks a control up by object name below the bar and gives null when there is none. Hidden
    // controls are found too, so visibility has to be asked separately.
    template<typename T>
    T *find(const QString &name) const
    {
        return bar->findChild<T *>(name);
    }
    QPushButton *toggle() const { return find<QPushButton>(u"narration-toggle"_s); }
    QPushButton *stop() const { return find<QPushButton>(u"narration-stop"_s); }
    QComboBox *voice() const { return find<QComboBox>(u"narration-voice"_s); }
    QComboBox *speed() const { return find<QComboBox>(u"narration-speed"_s); }
    QLabel *notice() const { return find<QLabel>(u"narration-notice"_s); }
    // Needs at least one speak request to have been made, because constLast() must not be called
    // on an empty list. Ask again after each finish(), as the id changes with every part.
    FakeSpeechBackend::Call lastSpeak() const { return fake->speaks().constLast(); }

    // Owns the whole widget tree. The bar is its child, so the two raw pointers below stay good
    // until the host goes or a test deletes the bar itself.
    std::unique_ptr<QWidget> host;
    NarrationBar *bar = nullptr;
    FakeSpeechBackend *fake = nullptr;
};

// Chooses a menu item with the keyboard, as a user can.
void choose(QComboBox *menu, const QString &text)
{
    // findText() gives -1 for an item that is not in the menu, and the check then leaves before
    // any key is pressed.
    const int index = menu->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    menu->setFocus();
    // One key press moves one item. From "1×" at index 1 to "2×" at index 4 takes three presses of
    // Down, and the menu passes through each speed between them.
    while (menu->currentIndex() < index)
        QTest::keyClick(menu, Qt::Key_Down);
    while (menu->currentIndex() > index)
        QTest::keyClick(menu, Qt::Key_Up);
}

// Refuses a missing or hidden button first, so a test cannot press something the user could not
// see.
void click(QPushButton *button)
{
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Each test builds its own Window, but the stored settings and the shared Appearance outlive it:
// init() clears the former, and tests that turn to dark put light back at their end.
class TestNarrationBar : public QObject
{
    Q_OBJECT

    static void grab(Window &window, const QString &name)
    {
        // Lets pending layout and style changes take effect before the picture is taken.
        QApplication::processEvents();
        const QString path = QCoreApplication::applicationDirPath() + u"/"_s + name + u".png"_s;
        // Takes the full width but only the bar and 16 pixels below it, so the bar's lower edge is
        // seen against the window.
        QVERIFY(window.host->grab(QRect(QPoint(0, 0), QSize(window.host->width(), window.bar->height() + 16)))
                    .save(path));
    }

private slots:
    void initTestCase()
    {
        // Test mode gives QStandardPaths locations of its own, apart from the user's real files.
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        // settingsPersist() and others store a voice and a speed. Without this the next test would
        // not start from 女声 and 1×.
        QSettings().remove(NarrationSettings::maleKey);
        QSettings().remove(NarrationSettings::rateKey);
    }

    void visibility_data()
    {
        QTest::addColumn<QList<ArticleBlock>>("blocks");
        QTest::addColumn<bool>("visible");
        QTest::newRow("text") << QList {textBlock(u"正文。"_s)} << true;
        // Blocks of the kind "image" carry captions, and captions alone give the bar nothing to
        // read.
        QTest::newRow("only captions") << QList {textBlock(u"图注一"_s, u"image"_s), textBlock(u"图注二"_s, u"image"_s)}
                                       << false;
        // Three spaces still count as text here. The bar stays, and only pressing the toggle finds
        // out that there is nothing to say, as blankTextShowsTheNotice() checks.
        QTest::newRow("blank text") << QList {textBlock(u"   "_s)} << true;
        // An empty string, unlike one of spaces, does not count as text, and the caption beside it
        // does not help.
        QTest::newRow("empty text and a picture") << QList {textBlock(QString()), textBlock(u"图注"_s, u"image"_s)} << false;
        QTest::newRow("no blocks") << QList<ArticleBlock> {} << false;
    }

    void visibility()
    {
        QFETCH(QList<ArticleBlock>, blocks);
        QFETCH(bool, visible);
        Window window(articleOf(blocks));
        QCOMPARE(window.toggle()->isVisible(), visible);
        QCOMPARE(window.voice()->isVisible(), visible);
        QCOMPARE(window.speed()->isVisible(), visible);
        // A hidden bar must take no room at all, or the page below would start with a gap.
        QCOMPARE(window.bar->height() > 0, visible);
        if (!visible) {
            // No background either: the window's own colour shows where the bar is.
            const QImage picture = window.host->grab().toImage();
            // The point (5, 2) lies where the bar's top left corner would be.
            QCOMPARE(picture.pixelColor(5, 2), window.host->palette().color(QPalette::Window));
        }
    }

    void blankTextShowsTheNotice()
    {
        Window window(articleOf({textBlock(u"  \n "_s)}));
        QVERIFY(!window.notice()->isVisible());
        click(window.toggle());
        // The press changes only the notice: the toggle keeps its idle text, 停止 stays hidden and
        // the synthesiser hears nothing.
        QCOMPARE(window.notice()->text(), Narrator::noTextNotice.toString());
        QVERIFY(window.notice()->isVisible());
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
        QVERIFY(!window.stop()->isVisible());
        QVERIFY(window.fake->speaks().isEmpty());
    }

    void textsFollowTheState()
    {
        Window window(twoParts);
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
        QVERIFY(!window.stop()->isVisible());
        QCOMPARE(window.voice()->accessibleName(), u"朗读声音"_s);
        QCOMPARE(window.speed()->accessibleName(), u"朗读速度"_s);
        QCOMPARE(window.voice()->currentText(), u"女声"_s);
        QCOMPARE(window.speed()->currentText(), u"1×"_s);
        QStringList speeds;
        for (int i = 0; i < window.speed()->count(); ++i)
            speeds.append(window.speed()->itemText(i));
        // The order matters as well as the texts, since choose() steps through the menu by index.
        QCOMPARE(speeds, (QStringList {u"0.75×"_s, u"1×"_s, u"1.25×"_s, u"1.5×"_s, u"2×"_s}));

        // One button goes through the states: 朗读 starts, 暂停 pauses, 继续 resumes and shows 暂停 again.
        // 停止 is visible while playing and while paused, and leads back to 朗读.
        click(window.toggle());
        QCOMPARE(window.toggle()->text(), u"暂停"_s);
        QVERIFY(window.stop()->isVisible());
        QCOMPARE(window.lastSpeak().text, u"第一句。"_s);
        click(window.toggle());
        QCOMPARE(window.toggle()->text(), u"继续"_s);
        QVERIFY(window.stop()->isVisible());
        click(window.toggle());
        QCOMPARE(window.toggle()->text(), u"暂停"_s);
        click(window.stop());
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
        QVERIFY(!window.stop()->isVisible());
        QVERIFY(!window.bar->narrator()->playing());
    }

    void stopGoesAfterTheLastPart()
    {
        Window window(twoParts);
        click(window.toggle());
        // Reporting the first part as spoken makes the narrator send the second, so lastSpeak()
        // two lines down is already another request with another id.
        window.fake->finish(window.lastSpeak().id);
        QVERIFY(window.stop()->isVisible());
        window.fake->finish(window.lastSpeak().id);
        QVERIFY(!window.stop()->isVisible());
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
        QVERIFY(!window.notice()->isVisible());
    }

    // "停止" going with the keyboard on it, pressed by key or gone when the last part was spoken,
    // hands the keyboard to "朗读" beside it, not to the page below.
    void stopHandsTheKeyboardToTheToggle_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("Return on 停止") << true;
        QTest::newRow("the last part spoken") << false;
    }

    void stopHandsTheKeyboardToTheToggle()
    {
        QFETCH(bool, pressed);
        Window window(twoParts);
        // focusWidget() answers only for the active window, so the focus checks below need this
        // window to be active first.
        window.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.host.get()));
        window.toggle()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.toggle(), Qt::Key_Return);
        QVERIFY(window.stop()->isVisible());
        // 停止 has just appeared, and one Tab from the toggle must reach it.
        QTest::keyClick(window.toggle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.stop());
        if (pressed) {
            QTest::keyClick(window.stop(), Qt::Key_Return);
        } else {
            // Two parts need two finishes. The second one ends the reading and hides 停止 while it
            // still has the keyboard.
            window.fake->finish(window.lastSpeak().id);
            window.fake->finish(window.lastSpeak().id);
        }
        QVERIFY(!window.stop()->isVisible());
        QCOMPARE(QApplication::focusWidget(), window.toggle());
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
    }

    void maleVoiceWhilePlaying()
    {
        Window window(twoParts);
        click(window.toggle());
        window.fake->finish(window.lastSpeak().id);
        QCOMPARE(window.lastSpeak().voice.id, u"f"_s);
        const qsizetype before = window.fake->speaks().size();
        choose(window.voice(), u"男声"_s);
        // A change of voice during a part sends that same part once more in the new voice. It
        // neither waits for the next part nor goes back to the first.
        QCOMPARE(window.fake->speaks().size(), before + 1);
        QCOMPARE(window.lastSpeak().voice.id, u"m"_s);
        QCOMPARE(window.lastSpeak().text, u"第二句。"_s);
        // The narrator now follows the new request, so a finish for the replaced one would not be
        // taken for the current part.
        QCOMPARE(window.bar->narrator()->current(), window.lastSpeak().id);
    }

    void maleVoiceWhilePaused()
    {
        Window window(twoParts);
        click(window.toggle());
        click(window.toggle());
        const qsizetype before = window.fake->speaks().size();
        choose(window.voice(), u"男声"_s);
        // While paused, the choice is only remembered. Nothing is spoken until the toggle is
        // pressed, and then the interrupted part starts again in the new voice.
        QCOMPARE(window.fake->speaks().size(), before);
        QVERIFY(window.bar->narrator()->paused());
        click(window.toggle());
        QCOMPARE(window.fake->speaks().size(), before + 1);
        QCOMPARE(window.lastSpeak().voice.id, u"m"_s);
        QCOMPARE(window.lastSpeak().text, u"第一句。"_s);
    }

    void settingsPersist()
    {
        {
            // This window is gone before the second is built, so the second can know the choices
            // only from the stored settings.
            Window window(twoParts);
            choose(window.voice(), u"男声"_s);
            choose(window.speed(), u"1.5×"_s);
            // calls() holds every kind of call, not just speaking: choosing while idle leaves the
            // synthesiser wholly alone.
            QVERIFY(window.fake->calls().isEmpty());
        }
        QCOMPARE(QSettings().value(NarrationSettings::maleKey).toBool(), true);
        QCOMPARE(QSettings().value(NarrationSettings::rateKey).toDouble(), 1.5);

        Window window(twoParts);
        QCOMPARE(window.voice()->currentText(), u"男声"_s);
        QCOMPARE(window.speed()->currentText(), u"1.5×"_s);
        click(window.toggle());
        QCOMPARE(window.lastSpeak().voice.id, u"m"_s);
        // The synthesiser is given half the menu's speed: 1.5× becomes 0.75, as 1× becomes 0.5 and
        // 2× becomes 1.0 in the tests below.
        QCOMPARE(window.lastSpeak().rate, 0.75f);
    }

    void settingsAreShared()
    {
        Window first(twoParts);
        Window second(twoParts);
        click(second.toggle());
        choose(first.speed(), u"2×"_s);
        QCOMPARE(second.speed()->currentText(), u"2×"_s);
        // The second bar started at 1×, a rate of 0.5. Seeing 1.0 proves that the part was sent
        // again when the other bar's menu changed.
        QCOMPARE(second.lastSpeak().rate, 1.0f);
        QVERIFY(first.fake->speaks().isEmpty());
    }

    void damagedRate_data()
    {
        // The column is a QVariant because the damaged values differ in type.
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << QVariant(u"schnell"_s);
        // NaN compares false with everything, so a check that only asks whether a value is too
        // small or too large would let it pass.
        QTest::newRow("not a number") << QVariant(std::nan(""));
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("zero") << QVariant(0.0);
        QTest::newRow("negative") << QVariant(-1.5);
    }

    void damagedRate()
    {
        QFETCH(QVariant, stored);
        // Stored before the bar is built, so the bar meets the bad value on starting. It must fall
        // back to 1×, spoken at 0.5.
        QSettings().setValue(NarrationSettings::rateKey, stored);
        Window window(twoParts);
        QCOMPARE(window.speed()->currentText(), u"1×"_s);
        click(window.toggle());
        QCOMPARE(window.lastSpeak().rate, 0.5f);
    }

    void narrowAndWide()
    {
        Window window(twoParts, voices, 900);
        // Centres are compared in window coordinates, so controls of different heights or parents
        // still count as being on one row.
        const auto centreY = [](QWidget *widget) { return widget->mapTo(widget->window(), widget->rect().center()).y(); };
        QTRY_COMPARE(centreY(window.toggle()), centreY(window.voice()));
        const int rowHeight = window.bar->height();

        window.host->resize(150, 200);
        // The toggle's centre lies above the voice menu's top edge, which means that the menu has
        // moved to a row below.
        QTRY_VERIFY(centreY(window.toggle()) < window.voice()->mapTo(window.host.get(), QPoint(0, 0)).y());
        QTRY_VERIFY(window.bar->height() > rowHeight);
        const auto left = [](QWidget *widget) { return widget->mapTo(widget->window(), QPoint(0, 0)).x(); };
        QVERIFY(left(window.voice()) >= 0);

        window.host->resize(900, 200);
        QTRY_COMPARE(centreY(window.toggle()), centreY(window.voice()));
        // Widening again must give back exactly the first height, with no room left over from the
        // wrapped rows.
        QTRY_COMPARE(window.bar->height(), rowHeight);
    }

    void leavingTheScreenStops()
    {
        Window window(twoParts);
        click(window.toggle());
        // Minimising is the window system's own hide: reading goes on behind it.
        window.host->showMinimized();
        QVERIFY(window.bar->narrator()->playing());
        window.host->showNormal();
        QVERIFY(window.bar->narrator()->playing());

        window.bar->hide();
        QVERIFY(!window.bar->narrator()->playing());
        // Hiding the bar ends the reading and does not pause it, so 继续 is not offered afterwards.
        QVERIFY(!window.bar->narrator()->paused());
        window.bar->show();

        click(window.toggle());
        // Hiding the window hides the bar inside it, which must end the reading just as well.
        window.host->hide();
        QVERIFY(!window.bar->narrator()->playing());
    }

    void destroyedWhileReadingStops()
    {
        Window window(twoParts);
        click(window.toggle());
        bool stopped = false;
        // Connected after the click, so only later calls are seen. The flag follows the latest
        // call, so a stop has to be the last thing asked of the synthesiser.
        connect(window.fake, &FakeSpeechBackend::called, this,
                [&](const FakeSpeechBackend::Call &call) { stopped = call.kind == FakeSpeechBackend::Call::Stop; });
        delete window.bar;
        QVERIFY(stopped);
    }

    // Pressed once the synthesiser's service stopped answering, the bar says so at once under
    // "暂停", and reads as soon as the service answers.
    void notAnsweringIsSaidAtOnce()
    {
        for (const bool dark : {false, true}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            Window window(twoParts, {});
            // Sets the fake to having no answer about its voices, which together with NotAnswering
            // puts the bar into its retrying state.
            window.fake->unsetVoices();
            window.fake->setAvailability(SpeechBackend::Availability::NotAnswering);
            click(window.toggle());
            QCOMPARE(window.toggle()->text(), u"暂停"_s);
            QVERIFY(window.stop()->isVisible());
            QVERIFY(window.notice()->isVisible());
            QCOMPARE(window.notice()->text(), Narrator::retryingNotice.toString());
            grab(window, u"narration-retrying-"_s + (dark ? u"dark"_s : u"light"_s));

            window.fake->setAvailability(SpeechBackend::Availability::Available);
            window.fake->setVoices(voices);
            // Nothing was pressed again: the waiting request is carried out by itself once the
            // voices are known.
            QCOMPARE(window.lastSpeak().text, u"第一句。"_s);
            QVERIFY(!window.notice()->isVisible());
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    void articleChanges()
    {
        Window window(twoParts);
        click(window.toggle());
        Narrator *engine = window.bar->narrator();
        window.bar->setArticle(articleOf({textBlock(u"另一篇。"_s)}));
        QCOMPARE(window.bar->narrator(), engine);
        // A changed article does not cut off a reading in progress, and the parts stay those of
        // the old article.
        QVERIFY(engine->playing());
        QCOMPARE(engine->parts().constFirst(), u"第一句。"_s);

        window.bar->setArticle(articleOf({textBlock(u"图注"_s, u"image"_s)}));
        // An article with nothing to read does end the reading, since the bar and its 停止 disappear
        // with the text.
        QVERIFY(!engine->playing());
        QVERIFY(!window.toggle()->isVisible());
        window.bar->setArticle(twoParts);
        QVERIFY(window.toggle()->isVisible());
        QCOMPARE(window.toggle()->text(), u"朗读"_s);
    }

    void grabs()
    {
        for (const bool dark : {false, true}) {
            const QString suffix = dark ? u"dark"_s : u"light"_s;
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            {
                Window window(twoParts);
                grab(window, u"narration-idle-"_s + suffix);
                click(window.toggle());
                grab(window, u"narration-playing-"_s + suffix);
            }
            {
                // Only a female voice is installed, so choosing 男声 and starting brings up the
                // notice that the picture is meant to show.
                Window window(twoParts, {FakeSpeechBackend::voice(u"f"_s, u"zh-CN"_s, Gender::Female)});
                choose(window.voice(), u"男声"_s);
                click(window.toggle());
                QVERIFY(window.notice()->isVisible());
                grab(window, u"narration-notice-"_s + suffix);
            }
            {
                Window window(twoParts, voices, 200);
                click(window.toggle());
                grab(window, u"narration-narrow-"_s + suffix);
            }
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }
};

// Supplies a main() that creates the QApplication and runs the private slots as tests.
QTEST_MAIN(TestNarrationBar)
#include "tst_narrationbar.moc"
