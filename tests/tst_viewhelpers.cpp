#include "ContrastRatio.h"
#include "Views/Theme/Appearance.h"
#include "Views/Controls/SymbolButton.h"
#include "Views/Theme/ReadingColor.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"
#include "Views/Controls/TrailingIconButton.h"
#include "Views/Controls/TrailingIconLabelStyle.h"
#include "Views/Controls/WebURL.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(const ReadingColor *)

// The small helpers every view shares: the web-address test, the text-then-icon label and the
// system text colours.
class TestViewHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().install();
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::newRow("https") << u"https://example.com/a?b=1#c"_s << u"https://example.com/a?b=1#c"_s;
        QTest::newRow("http with a port") << u"http://127.0.0.1:4178/x"_s << u"http://127.0.0.1:4178/x"_s;
        QTest::newRow("scheme in capitals") << u"HTTPS://Example.com/A"_s << u"https://example.com/A"_s;
        QTest::newRow("user and password are not its business")
            << u"https://user:secret@example.com/"_s << u"https://user:secret@example.com/"_s;
        QTest::newRow("pasted | and ^") << u"https://example.com/a|b^c"_s << u"https://example.com/a%7Cb%5Ec"_s;
        QTest::newRow("a blank in the path") << u"https://example.com/a b"_s << u"https://example.com/a%20b"_s;
        QTest::newRow("a Chinese path") << u"https://example.com/文章"_s << u"https://example.com/%E6%96%87%E7%AB%A0"_s;
        QTest::newRow("leading blank") << u" https://example.com/"_s << QString();
        QTest::newRow("bare host") << u"example.com/a"_s << QString();
        QTest::newRow("file transfer") << u"ftp://example.com/a"_s << QString();
        QTest::newRow("mail") << u"mailto:reader@example.com"_s << QString();
        QTest::newRow("local file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("script") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("no host") << u"https:///path"_s << QString();
        QTest::newRow("scheme only") << u"https://"_s << QString();
        QTest::newRow("no slashes") << u"https:example.com"_s << QString();
        QTest::newRow("a blank in the host") << u"https://exa mple.com/"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const std::optional<QUrl> url = webURL(text);
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), address);
    }

    void trailingIconLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("whole"); // the whole text is shown on one line
        QTest::newRow("room enough") << u"查看全部"_s << 300 << false << true;
        QTest::newRow("Latin and Chinese") << u"Example 日报"_s << 300 << false << true;
        QTest::newRow("too narrow: the text gives way") << u"一段很长很长的来源名称，放不下"_s << 90 << false << false;
        QTest::newRow("wrapping") << u"一段很长很长的来源名称，分成几行显示"_s << 90 << true << false;
    }

    // The icon follows the text at the fixed spacing, at the caption-2 size, centred on the text,
    // and it is never pushed out of the label: a long text gives way instead.
    void trailingIconLayout()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, wrap);
        QFETCH(bool, whole);
        const QFont font = TextStyle::font(TextStyle::Callout);
        const QRect bounds(10, 20, width, 60);
        const auto parts
            = TrailingIconLabelStyle::layout(bounds, Qt::AlignLeading | Qt::AlignVCenter, font, text, wrap);
        QCOMPARE(parts.icon.size(), QSize(TrailingIconLabelStyle::iconSize(), TrailingIconLabelStyle::iconSize()));
        QCOMPARE(TrailingIconLabelStyle::iconSize(), TextStyle::pixelSize(TextStyle::Caption2));
        QCOMPARE(parts.icon.left() - parts.text.right() - 1, TrailingIconLabelStyle::spacing);
        QVERIFY(bounds.contains(parts.icon));
        QVERIFY(bounds.contains(parts.text));
        QCOMPARE(parts.text.left(), bounds.left());
        QVERIFY(qAbs(parts.icon.center().y() - parts.text.center().y()) <= 1);
        QCOMPARE(parts.shownText == text && parts.text.height() == QFontMetrics(font).height(), whole);
        if (wrap)
            QCOMPARE(parts.shownText, text);
    }

    void trailingIconButtons()
    {
        for (const bool dark : {false, true}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            QWidget row;
            row.setAutoFillBackground(true);
            auto *layout = new QHBoxLayout(&row);
            auto *plain = new TrailingIconButton(u"查看全部"_s, u"chevron.right"_s, &row);
            plain->setFlat(true);
            plain->setFont(TextStyle::font(TextStyle::Callout, QFont::Medium));
            auto *bordered = new TrailingIconButton(u"相关人物"_s, u"arrow.up.right"_s, &row);
            layout->addWidget(plain);
            layout->addWidget(bordered);
            row.show();
            QVERIFY(QTest::qWaitForWindowExposed(&row));
            for (const TrailingIconButton *button : {plain, bordered}) {
                const QSize needed = TrailingIconLabelStyle::sizeHint(button->font(), button->text());
                QVERIFY(button->width() >= needed.width());
                QVERIFY(button->height() >= needed.height());
            }
            const QString path = QCoreApplication::applicationDirPath() + u"/trailing-icon-buttons-"_s
                + (dark ? u"dark"_s : u"light"_s) + u".png"_s;
            QVERIFY(row.grab().save(path));
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    // Our painted buttons draw their focus ring as Qt's styles do: after keyboard focus moves, not
    // after a click.
    void focusRingFollowsTheKeyboard()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *first = new SymbolButton(u"plus"_s, &window);
        auto *second = new SymbolButton(u"gearshape"_s, &window);
        first->setAccessibleName(u"first"_s);
        second->setAccessibleName(u"second"_s);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QImage plain = second->grab().toImage();
        second->setFocus(Qt::MouseFocusReason);
        QVERIFY(second->hasFocus());
        QCOMPARE(second->grab().toImage(), plain);
        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(second->hasFocus());
        QVERIFY(second->grab().toImage() != plain);
    }

    void systemTextColoursAreReadable_data()
    {
        QTest::addColumn<const ReadingColor *>("colour");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("role");
        const std::pair<const char *, const ReadingColor *> colours[]
            = {{"red", &SystemColors::red()}, {"secondary", &SystemColors::secondaryLabel()}};
        const std::pair<const char *, QPalette::ColorRole> backgrounds[]
            = {{"window", QPalette::Window}, {"field", QPalette::Base}, {"button", QPalette::Button}};
        for (const auto &[name, colour] : colours) {
            for (const bool dark : {false, true}) {
                for (const auto &[where, role] : backgrounds)
                    QTest::addRow("%s on %s, %s", name, where, dark ? "dark" : "light") << colour << dark << int(role);
            }
        }
    }

    void systemTextColoursAreReadable()
    {
        QFETCH(const ReadingColor *, colour);
        QFETCH(bool, dark);
        QFETCH(int, role);
        const QColor text = colour->resolve(dark);
        const QColor background = Appearance::palette(dark).color(QPalette::Active, QPalette::ColorRole(role));
        QVERIFY2(contrastRatio(text, background) >= 4.5,
            qPrintable(u"%1 on %2: %3"_s.arg(text.name(), background.name()).arg(contrastRatio(text, background))));
    }
};

QTEST_MAIN(TestViewHelpers)
#include "tst_viewhelpers.moc"
