/*
 * Pins the named colours to exact light and dark values, then checks that the palette, style and
 * brand pictures built from them agree. A function ending in _data supplies the rows, and the test
 * of the same name runs once per row and fetches its columns. Appearance::shared() is one object
 * for the whole process, so a mode set by one test is still in force in the next. Tests that
 * depend on the mode therefore set it themselves before looking at a palette or a pixel.
 */
#include "ContrastRatio.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/ReadingColor.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/ReadingStyle.h"
#include "Views/Account/VemmickArtwork.h"
#include "Views/Account/VemmickBrand.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

// Lets a test row carry the pointer. Rows store only the address, so the colours they name must
// outlive the data function.
Q_DECLARE_METATYPE(const ReadingColor *)

// The named colours, the application appearance built from them, and the brand pictures.
class TestReadingPalette : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Clears the mode an earlier run stored, because setMode writes this key and no test
        // removes it afterwards.
        QSettings().remove(Appearance::settingsKey);
    }

    // Values are 0xRRGGBB without alpha; the test adds the opaque alpha byte itself.
    void colours_data()
    {
        QTest::addColumn<const ReadingColor *>("colourPointer");
        QTest::addColumn<quint32>("light");
        QTest::addColumn<quint32>("dark");
        QTest::newRow("paper") << &ReadingPalette::paper() << 0xFCFCFAu << 0x191E1Cu;
        QTest::newRow("panel") << &ReadingPalette::panel() << 0xF2F4F0u << 0x222A26u;
        QTest::newRow("hero") << &ReadingPalette::hero() << 0xF9F0E1u << 0x242F29u;
        QTest::newRow("selected") << &ReadingPalette::selected() << 0xDEEAE2u << 0x30483Cu;
        QTest::newRow("ink") << &ReadingPalette::ink() << 0x202922u << 0xEFF2E9u;
        QTest::newRow("secondary") << &ReadingPalette::secondary() << 0x657169u << 0xB1BFB7u;
        QTest::newRow("accent") << &ReadingPalette::accent() << 0x205840u << 0xA3D9BEu;
        QTest::newRow("rule") << &ReadingPalette::rule() << 0xE4E8E2u << 0x38443Du;
    }

    void colours()
    {
        QFETCH(const ReadingColor *, colourPointer);
        const ReadingColor &colour = *colourPointer;
        QFETCH(quint32, light);
        QFETCH(quint32, dark);
        // rgba() is laid out as 0xAARRGGBB, so paper's light 0xFCFCFA is expected as 0xFFFCFCFA.
        QCOMPARE(colour.resolve(false).rgba(), 0xFF000000u | light);
        QCOMPARE(colour.resolve(true).rgba(), 0xFF000000u | dark);
        QCOMPARE(colour.resolve(false).alphaF(), 1.0f);
        // Resolved where it is drawn: a widget carrying the dark palette gets the dark value.
        QWidget widget;
        widget.setPalette(Appearance::palette(true));
        QCOMPARE(colour.resolve(&widget).rgb(), ReadingColor::fromRgb(dark).rgb());
        // Switching the palette on the same widget shows that the colour is worked out at each
        // call and not remembered from the first.
        widget.setPalette(Appearance::palette(false));
        QCOMPARE(colour.resolve(&widget).rgb(), ReadingColor::fromRgb(light).rgb());
    }

    void exactComponents()
    {
        const QColor accent = ReadingPalette::accent().resolve(false);
        // The light accent 0x205840 splits into 0x20 = 32, 0x58 = 88 and 0x40 = 64.
        QCOMPARE(accent.red(), 32);
        QCOMPARE(accent.green(), 88);
        QCOMPARE(accent.blue(), 64);
        QCOMPARE(accent.alpha(), 255);
        const ReadingColor fixed = ReadingPalette::color(0x123456, 0x123456);
        QCOMPARE(fixed.resolve(false), fixed.resolve(true));
    }

    void appearancePalettes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void appearancePalettes()
    {
        QFETCH(bool, dark);
        const QPalette palette = Appearance::palette(dark);
        QCOMPARE(palette.color(QPalette::Window), ReadingPalette::paper().resolve(dark));
        QCOMPARE(palette.color(QPalette::WindowText), ReadingPalette::ink().resolve(dark));
        QCOMPARE(palette.color(QPalette::Highlight), ReadingPalette::accent().resolve(dark));
        // The round trip: a palette built for one appearance must be recognised as that
        // appearance.
        QCOMPARE(ReadingColor::isDark(palette), dark);
    }

    void appearanceModes()
    {
        Appearance &appearance = Appearance::shared();
        // Starting from light makes the switch to dark a real change. The spy is attached
        // afterwards, so it counts that switch alone.
        appearance.setMode(Appearance::Mode::Light);
        QSignalSpy changed(&appearance, &Appearance::changed);
        appearance.setMode(Appearance::Mode::Dark);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(QSettings().value(Appearance::settingsKey).toString(), u"dark"_s);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgb(), 0xFF191E1Cu);
        auto *style = qobject_cast<ReadingStyle *>(QApplication::style());
        QVERIFY(style);
        // ReadingStyle wraps another style, which must be Fusion. Lower-casing keeps the
        // comparison independent of how the name is capitalised.
        QCOMPARE(style->baseStyle()->name().toLower(), u"fusion"_s);
        QCOMPARE(ReadingPalette::paper().current().rgb(), 0xFF191E1Cu);

        // "system" follows the desktop's preference once it is known.
        appearance.setMode(Appearance::Mode::System);
        // Feeds in the desktop's answer by hand, first light and then dark, so the result does not
        // depend on the machine running the test.
        appearance.setSystemDark(false);
        QVERIFY(!appearance.isDark());
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgb(), 0xFFFCFCFAu);
        appearance.setSystemDark(true);
        QVERIFY(appearance.isDark());
        // The stored value is the choice, "system", and not the dark appearance it currently
        // resolves to.
        QCOMPARE(QSettings().value(Appearance::settingsKey).toString(), u"system"_s);
        QCOMPARE(Appearance::modeFromName(u"sepia"_s), std::nullopt);
        // Makes the preference unknown again so that later tests do not inherit the dark answer;
        // the mode itself stays on system.
        appearance.setSystemDark(std::nullopt);
    }

    // A check box's outline stands out from the window in both appearances (3:1, what the
    // accessibility guidelines ask of a control's boundary).
    void checkBoxesStandOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Draws a real check box and measures the contrast between one pixel of its outline and the
    // window colour.
    void checkBoxesStandOut()
    {
        QFETCH(bool, dark);
        Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
        // A failing QVERIFY returns from the function early, so the guard is what brings the light
        // mode back in that case too.
        const auto restore = qScopeGuard([] { Appearance::shared().setMode(Appearance::Mode::Light); });
        QWidget window;
        window.setAutoFillBackground(true);
        auto *box = new QCheckBox(u"归档"_s, &window);
        box->adjustSize();
        // The 20 extra pixels leave a margin of 10 on each side once the box is moved to (10, 10).
        window.resize(box->size() + QSize(20, 20));
        box->move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = box->grab().toImage();
        // Samples the indicator's left edge halfway down, away from the corners, where rounding
        // could blend the outline with the background.
        const QColor edge = image.pixelColor(indicator.left(), indicator.center().y());
        const QColor background = QApplication::palette().color(QPalette::Window);
        QVERIFY2(contrastRatio(edge, background) >= 3.0,
            qPrintable(u"%1 on %2"_s.arg(edge.name(), background.name())));
    }

    void artwork()
    {
        QVERIFY(VemmickArtwork::image(u"study"_s).has_value());
        QVERIFY(VemmickArtwork::image(u"vemmick"_s).has_value());
        QVERIFY(!VemmickArtwork::image(u"missing"_s).has_value());
        QVERIFY(!VemmickArtwork::study().isNull());
        QVERIFY(!VemmickArtwork::logo().isNull());
        // A missing file falls back to the symbol, drawn in the mark's green.
        const QImage fallback = VemmickArtwork::pictureOrSymbol(u"missing"_s, u"book"_s, VemmickArtwork::markColour());
        QVERIFY(!fallback.isNull());
        // One fully opaque pixel of the exact colour is enough, and the loops stop there. Smoothed
        // edges are partly transparent, so they do not count.
        bool green = false;
        for (int y = 0; y < fallback.height() && !green; ++y)
            for (int x = 0; x < fallback.width() && !green; ++x)
                green = fallback.pixelColor(x, y).alpha() == 255
                    && fallback.pixelColor(x, y).rgb() == VemmickArtwork::markColour().rgb();
        QVERIFY(green);
    }

    void brand()
    {
        VemmickBrand full(false);
        VemmickBrand compact(true);
        QCOMPARE(full.accessibleName(), u"澜筑 · Ostrel Vemmick"_s);
        // The compact form shows less but must give assistive technology the same name.
        QCOMPARE(compact.accessibleName(), full.accessibleName());
        QCOMPARE(compact.sizeHint(), QSize(48, 48));
        QCOMPARE(full.sizeHint().height(), 48);
        QVERIFY(full.sizeHint().width() > compact.sizeHint().width());
        // Gives the widget its preferred size before the grab, so that the sampled position falls
        // where the badge is meant to be drawn.
        full.resize(full.sizeHint());
        const QImage picture = full.grab().toImage();
        // The badge's cream shows in the middle of the top edge whatever the appearance.
        const QColor badge = picture.pixelColor(picture.width() / 2, 2);
        // Allows 8 steps either way: red from 242 upwards and blue from 228 to 244. Green is not
        // compared.
        QVERIFY(qAbs(badge.red() - 250) <= 8 && qAbs(badge.blue() - 236) <= 8);
    }
};

// Creates a QApplication, which the widgets, palettes and style here need.
QTEST_MAIN(TestReadingPalette)
#include "tst_readingpalette.moc"
