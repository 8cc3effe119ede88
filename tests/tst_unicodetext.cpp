#include "Core/UnicodeText.h"

#include <QTest>

// Offsets that the service, the reader page and the cache exchange must agree to the scalar, so
// these cases use text where UTF-16 units, scalars and user-perceived characters all differ.
class TestUnicodeText : public QObject
{
    Q_OBJECT

private slots:
    void scalarCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("scalars");
        QTest::addColumn<qsizetype>("graphemes");
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0);
        QTest::newRow("chinese") << QStringLiteral("读书笔记") << qsizetype(4) << qsizetype(4);
        // e + COMBINING ACUTE ACCENT: two scalars, one character
        QTest::newRow("combining") << QStringLiteral("cafe\u0301") << qsizetype(5) << qsizetype(4);
        // U+20BB7 (𠮷) lies outside the basic plane: two UTF-16 units, one scalar
        QTest::newRow("astral") << QStringLiteral("\U00020BB7野家") << qsizetype(3) << qsizetype(3);
        QTest::newRow("emoji zwj family")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467好") << qsizetype(6) << qsizetype(2);
        QTest::newRow("flag") << QStringLiteral("\U0001F1E8\U0001F1F3") << qsizetype(2) << qsizetype(1);
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("a") << qsizetype(2) << qsizetype(2);
    }

    void scalarCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, scalars);
        QFETCH(qsizetype, graphemes);
        QCOMPARE(UnicodeText::scalarCount(text), scalars);
        QCOMPARE(UnicodeText::graphemeCount(text), graphemes);
    }

    void indexConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("scalarOffset");
        QTest::addColumn<qsizetype>("utf16Index");
        const QString mixed = QStringLiteral("a\U0001F600b\u0301\U00020BB7c");
        QTest::newRow("start") << mixed << qint64(0) << qsizetype(0);
        QTest::newRow("after ascii") << mixed << qint64(1) << qsizetype(1);
        QTest::newRow("after emoji") << mixed << qint64(2) << qsizetype(3);
        QTest::newRow("after combining mark") << mixed << qint64(4) << qsizetype(5);
        QTest::newRow("after astral ideograph") << mixed << qint64(5) << qsizetype(7);
        QTest::newRow("end") << mixed << qint64(6) << qsizetype(8);
        QTest::newRow("past end clamps") << mixed << qint64(99) << qsizetype(8);
    }

    void indexConversion()
    {
        QFETCH(QString, text);
        QFETCH(qint64, scalarOffset);
        QFETCH(qsizetype, utf16Index);
        QCOMPARE(UnicodeText::utf16Index(text, scalarOffset), utf16Index);
        QCOMPARE(UnicodeText::scalarOffset(text, utf16Index), qMin<qint64>(scalarOffset, 6));
    }

    void indexInsideSurrogatePairCountsPairAsNotReached()
    {
        const QString text = QStringLiteral("a\U0001F600b");
        QCOMPARE(UnicodeText::scalarOffset(text, 2), qint64(1));
        QCOMPARE(UnicodeText::utf16Index(text, -3), qsizetype(0));
    }

    void scalarSliceUsesNfcOffsets()
    {
        // A decomposed "é" is two scalars, the composed one a single scalar: offsets only agree with
        // the service after normalisation.
        const QString decomposed = QStringLiteral("re\u0301sume\u0301 \U0001F600ok");
        const QString text = UnicodeText::nfc(decomposed);
        QCOMPARE(UnicodeText::scalarCount(text), qsizetype(10));
        QCOMPARE(UnicodeText::scalarSlice(text, 7, 2), QStringLiteral("\U0001F600o"));
        QCOMPARE(UnicodeText::scalarSlice(text, 8, 50), QStringLiteral("ok"));
    }

    void equivalence()
    {
        QVERIFY(UnicodeText::equivalent(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")));
        QVERIFY(!UnicodeText::equivalent(QStringLiteral("cafe"), QStringLiteral("caf\u00E9")));
        QCOMPARE(UnicodeText::nfc(QStringLiteral("\u1100\u1161")), QStringLiteral("\uAC00"));
    }

    void codePointOrder_data()
    {
        QTest::addColumn<QString>("smaller");
        QTest::addColumn<QString>("larger");
        // UTF-16 order would put the emoji (a surrogate pair) before U+FF5E.
        QTest::newRow("astral above private use and fullwidth")
            << QStringLiteral("\uFF5E") << QStringLiteral("\U0001F600");
        QTest::newRow("astral above U+E000") << QStringLiteral("\uE000") << QStringLiteral("\U00010000");
        QTest::newRow("prefix first") << QStringLiteral("书") << QStringLiteral("书库");
        QTest::newRow("ascii") << QStringLiteral("a") << QStringLiteral("b");
        QTest::newRow("iso times") << QStringLiteral("2026-01-02T00:00:00Z") << QStringLiteral("2026-01-10T00:00:00Z");
    }

    void codePointOrder()
    {
        QFETCH(QString, smaller);
        QFETCH(QString, larger);
        QVERIFY(UnicodeText::compare(smaller, larger) < 0);
        QVERIFY(UnicodeText::compare(larger, smaller) > 0);
        QCOMPARE(UnicodeText::compare(larger, larger), 0);
    }

    void graphemePrefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("keeps combining mark")
            << QStringLiteral("e\u0301tude") << qsizetype(1) << QStringLiteral("e\u0301");
        QTest::newRow("keeps zwj sequence") << QStringLiteral("\U0001F468\u200D\U0001F469读") << qsizetype(1)
                                            << QStringLiteral("\U0001F468\u200D\U0001F469");
        QTest::newRow("shorter text whole") << QStringLiteral("书") << qsizetype(5) << QStringLiteral("书");
        QTest::newRow("zero") << QStringLiteral("书") << qsizetype(0) << QString();
    }

    void graphemePrefix()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(QString, prefix);
        QCOMPARE(UnicodeText::graphemePrefix(text, count), prefix);
    }

    void graphemeSuffix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("keeps combining mark")
            << QStringLiteral("café") << qsizetype(2) << QStringLiteral("fé");
        QTest::newRow("keeps zwj sequence") << QStringLiteral("读👨‍👩") << qsizetype(1)
                                            << QStringLiteral("👨‍👩");
        QTest::newRow("keeps flag") << QStringLiteral("中国🇨🇳") << qsizetype(2)
                                    << QStringLiteral("国🇨🇳");
        QTest::newRow("shorter text whole") << QStringLiteral("书") << qsizetype(5) << QStringLiteral("书");
        QTest::newRow("zero") << QStringLiteral("书") << qsizetype(0) << QString();
    }

    void graphemeSuffix()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(QString, suffix);
        QCOMPARE(UnicodeText::graphemeSuffix(text, count), suffix);
    }

    void moreGraphemesThan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("more");
        // Three clusters in nine UTF-16 units: the unit count alone would say more than three.
        const QString three = QStringLiteral("👨‍👩é书");
        QTest::newRow("as many") << three << qsizetype(3) << false;
        QTest::newRow("one fewer") << three << qsizetype(2) << true;
        QTest::newRow("empty") << QString() << qsizetype(0) << false;
        QTest::newRow("one over nothing") << QStringLiteral("书") << qsizetype(0) << true;
    }

    void moreGraphemesThan()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(bool, more);
        QCOMPARE(UnicodeText::hasMoreGraphemesThan(text, count), more);
        QCOMPARE(UnicodeText::graphemeCount(text) > count, more);
    }

    void scalarsReplaceLoneSurrogates()
    {
        const QString text = QStringLiteral("a😀") + QChar(0xDC00) + QStringLiteral("书");
        const QList<char32_t> expected {U'a', U'\U0001F600', U'\uFFFD', U'书'};
        QCOMPARE(UnicodeText::scalars(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestUnicodeText)
#include "tst_unicodetext.moc"
