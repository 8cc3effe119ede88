/*
 * Checks text handling where UTF-16 units, scalars and user-perceived characters differ: counting,
 * converting offsets, ordering, cutting at character boundaries, and a search that ignores case,
 * width and accents. Qt Test runs a slot once for each row added by the slot of the same name
 * ending in _data, and QFETCH reads the row's values by column name. Some slots hold two routes to
 * one answer against each other, such as the range search against FoldedTerm and the windowed
 * walks against segmenting a separate copy. The slots share no state, so each can run alone.
 */
#include "Core/FoldedTerm.h"
#include "Core/UnicodeText.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
        // Three people joined by two U+200D make five scalars but one character; 好 adds one to
        // each count.
        QTest::newRow("emoji zwj family")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467好") << qsizetype(6) << qsizetype(2);
        QTest::newRow("flag") << QStringLiteral("\U0001F1E8\U0001F1F3") << qsizetype(2) << qsizetype(1);
        // A surrogate without its partner still counts as one scalar and one character, so offsets
        // behind it move on by one.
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
        // Six scalars in eight UTF-16 units: a at 0, the emoji at 1 and 2, b at 3, its accent at
        // 4, the ideograph at 5 and 6, c at 7. The accent is a scalar of its own, so scalar offset
        // 4 means index 5.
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
        // The way back must give the same offset, except that 99 was clamped to index 8 and
        // returns as 6, the scalar count of the text.
        QCOMPARE(UnicodeText::scalarOffset(text, utf16Index), qMin<qint64>(scalarOffset, 6));
    }

    void indexInsideSurrogatePairCountsPairAsNotReached()
    {
        const QString text = QStringLiteral("a\U0001F600b");
        // Index 2 falls between the two halves of the emoji, so only the a before it counts. A
        // negative offset clamps to index 0.
        QCOMPARE(UnicodeText::scalarOffset(text, 2), qint64(1));
        QCOMPARE(UnicodeText::utf16Index(text, -3), qsizetype(0));
    }

    void scalarSliceUsesNfcOffsets()
    {
        // A decomposed "é" is two scalars, the composed one a single scalar: offsets only agree with
        // the service after normalisation.
        const QString decomposed = QStringLiteral("re\u0301sume\u0301 \U0001F600ok");
        // Twelve scalars become ten, since each e merges with its accent. The emoji moves from
        // offset 9 to 7; in the decomposed text a slice at 7 would begin on an accent.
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
        // U+10000 is stored as D800 DC00, and D800 is below E000, so comparing units would turn
        // this pair around.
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
        // One character here is the whole joined sequence of five UTF-16 units; a cut by unit or
        // scalar would break it apart.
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

    // The search's comparison: where the term lands in the original text, in UTF-16 units.
    void findInsensitive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("term");
        // The length can differ from the term's: a decomposed accent adds a unit, so cafe can
        // cover 5. Rows without a match carry a 0 that is not compared.
        QTest::addColumn<qsizetype>("start"); // -1: no match
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("case") << u"Deep Learning"_s << u"LEARN"_s << qsizetype(5) << qsizetype(5);
        QTest::newRow("full-width letters find ascii") << u"about ai"_s << u"ＡＩ"_s << qsizetype(6) << qsizetype(2);
        QTest::newRow("ascii finds full-width") << u"谈ＡＩ"_s << u"ai"_s << qsizetype(1) << qsizetype(2);
        QTest::newRow("composed accent") << u"Café au lait"_s << u"cafe"_s << qsizetype(0) << qsizetype(4);
        // The match takes in the mark after its last letter.
        QTest::newRow("decomposed accent whole") << u"Cafe\u0301 au lait"_s << u"cafe"_s << qsizetype(0) << qsizetype(5);
        QTest::newRow("accented term finds plain") << u"CAFE"_s << u"café"_s << qsizetype(0) << qsizetype(4);
        QTest::newRow("decomposed term finds composed") << u"le café"_s << u"cafe\u0301"_s << qsizetype(3) << qsizetype(4);
        QTest::newRow("marks inside the match") << u"re\u0301sume\u0301!"_s << u"resume"_s << qsizetype(0) << qsizetype(8);
        // Index 1 holds the accent of x, which belongs to the letter before it, so the match
        // starts at 2.
        QTest::newRow("never starts on a mark") << u"x\u0301e"_s << u"e"_s << qsizetype(2) << qsizetype(1);
        QTest::newRow("half-width katakana") << u"单元テスト"_s << u"ﾃｽﾄ"_s << qsizetype(2) << qsizetype(3);
        QTest::newRow("katakana finds half-width") << u"ﾃｽﾄ"_s << u"テスト"_s << qsizetype(0) << qsizetype(3);
        // The half-width text spells the voiced mark as a unit of its own, so its four units match
        // a term of three. The mark is skipped, and the term's デ folds to the unvoiced テ.
        QTest::newRow("half-width voiced mark") << u"ﾃﾞｰﾀ"_s << u"データ"_s << qsizetype(0) << qsizetype(4);
        QTest::newRow("ideographic space") << u"深度　学习"_s << u"度 学"_s << qsizetype(1) << qsizetype(3);
        // Simple folding maps one scalar to one scalar, so ß does not expand to ss and STRASSE
        // finds nothing. The capital ẞ in the next row folds to ß and does match.
        QTest::newRow("simple folding keeps sharp s") << u"straße"_s << u"STRASSE"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("capital sharp s") << u"straße"_s << u"STRAẞE"_s << qsizetype(0) << qsizetype(6);
        QTest::newRow("greek tonos") << u"ΑΘΉΝΑ"_s << u"αθηνα"_s << qsizetype(0) << qsizetype(5);
        // If syllables were split into jamo, 하 would be the first two parts of 한 and would match.
        QTest::newRow("hangul syllables stay whole") << u"한국"_s << u"하"_s << qsizetype(-1) << qsizetype(0);
        // Conjoining jamo and the syllable they compose into are one text.
        QTest::newRow("syllable finds its jamo") << u"새 \u1100\u1161\u1107\u1161\u11BC"_s << u"가방"_s << qsizetype(2)
                                                 << qsizetype(5);
        QTest::newRow("jamo find their syllable") << u"새 가방"_s << u"\u1100\u1161"_s << qsizetype(2) << qsizetype(1);
        // 가 with a trailing U+11A8 is the syllable 각, so the match covers both units.
        QTest::newRow("syllable and trailing jamo") << u"가\u11A8"_s << u"각"_s << qsizetype(0) << qsizetype(2);
        // The three jamo make 각, so a term that fits only the first two must not match.
        QTest::newRow("a trailing consonant makes another syllable")
            << u"\u1100\u1161\u11A8"_s << u"가"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("a leading consonant alone") << u"\u1100x"_s << u"\u1100"_s << qsizetype(0) << qsizetype(1);
        QTest::newRow("no simplified/traditional folding") << u"學習"_s << u"学习"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("font variants stay apart") << u"𝐀I"_s << u"ai"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("after an astral character") << u"😀Cafe"_s << u"CAFE"_s << qsizetype(2) << qsizetype(4);
        // This case pair lies outside the basic plane, so folding has to work on whole scalars,
        // and the one letter found has length 2.
        QTest::newRow("astral case folding") << u"x\U00010400"_s << u"\U00010428"_s << qsizetype(1) << qsizetype(2);
        // U+2F800 decomposes canonically to U+4E3D. The length is 2 because the text holds a
        // surrogate pair, though the term is one unit.
        QTest::newRow("compatibility ideograph") << u"\U0002F800"_s << u"\u4E3D"_s << qsizetype(0) << qsizetype(2);
        // Three characters fit at index 0, then 的 meets 价 and fails. That failing character at
        // index 3 is itself the start of the match, so a search that went on behind it would miss
        // the term.
        QTest::newRow("common first character") << u"的真实的真实价格吗"_s << u"的真实价格"_s << qsizetype(3) << qsizetype(5);
        QTest::newRow("absent") << u"湿地保护"_s << u"火星移民"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("term longer than text") << u"的"_s << u"的真"_s << qsizetype(-1) << qsizetype(0);
        // A term of marks alone folds to nothing and finds nothing, the same as an empty term.
        QTest::newRow("lone combining mark") << u"e\u0301"_s << u"\u0301"_s << qsizetype(-1) << qsizetype(0);
        QTest::newRow("empty term") << u"text"_s << QString() << qsizetype(-1) << qsizetype(0);
        QTest::newRow("lone surrogate stands for itself")
            << u"a"_s + QChar(0xD800) + u"b"_s << QString(QChar(0xD800)) + u"B"_s << qsizetype(1) << qsizetype(2);
    }

    void findInsensitive()
    {
        QFETCH(QString, text);
        QFETCH(QString, term);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, length);
        const std::optional<UnicodeText::Range> found = UnicodeText::findInsensitive(text, term);
        QCOMPARE(found.has_value(), start >= 0);
        if (found) {
            QCOMPARE(found->start, start);
            QCOMPARE(found->length, length);
        }
        // occursIn() gives a plain yes or no, which must agree with the range search on the same
        // row.
        QCOMPARE(FoldedTerm(term).occursIn(text), start >= 0);
    }

    void foldingTable_data()
    {
        QTest::addColumn<uint>("scalar");
        QTest::addColumn<int>("folded"); // -1: skipped
        QTest::newRow("capital") << uint('Q') << int('q');
        QTest::newRow("full-width capital") << uint(0xFF31) << int('q');
        QTest::newRow("ideographic space") << uint(0x3000) << int(' ');
        // U+212B is canonically Å, so it loses both ring and case and ends as a plain a.
        QTest::newRow("angstrom sign") << uint(0x212B) << int('a');
        QTest::newRow("dotted capital i") << uint(0x0130) << int('i');
        QTest::newRow("half-width katakana te") << uint(0xFF83) << int(0x30C6);
        QTest::newRow("katakana de") << uint(0x30C7) << int(0x30C6);
        QTest::newRow("combining acute") << uint(0x0301) << -1;
        QTest::newRow("variation selector") << uint(0xFE0F) << -1;
        QTest::newRow("han unchanged") << uint(0x6E7F) << 0x6E7F;
        QTest::newRow("hangul unchanged") << uint(0xD55C) << 0xD55C;
        QTest::newRow("ohm sign") << uint(0x2126) << 0x03C9;
    }

    void foldingTable()
    {
        QFETCH(uint, scalar);
        QFETCH(int, folded);
        const std::optional<char32_t> result = FoldedTerm::fold(scalar);
        // No value means that a comparison skips the scalar; -1 can stand for that because no
        // scalar is negative.
        QCOMPARE(result ? int(*result) : -1, folded);
        // The table the scan reads agrees with the fold for the basic plane.
        const QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&scalar), 1);
        // A term made of one skipped scalar is empty, so isEmpty() must be true just where fold()
        // gives no value.
        QCOMPARE(FoldedTerm(text).isEmpty(), folded < 0);
    }

    // The windowed walks agree with segmenting the texts whole, around emoji sequences, flags,
    // combining marks and Hangul jamo.
    void graphemeWindows()
    {
        QString text;
        const QStringList pieces {u"书"_s, u"e\u0301"_s, u"👨\u200D👩\u200D👧"_s, u"🇨🇳"_s, u"🇯🇵"_s, u"a"_s,
            u"\u1112\u1161\u11AB"_s, u"\r\n"_s, u"😀\U0001F3FB"_s, u"क\u093E"_s, u"🇨🇳"_s};
        // Stepping by 7 through 11 pieces visits each one before repeating, as the two numbers
        // share no factor: 0, 7, 3, 10, 6 and so on. Pieces 3 and 10 are both flags, so four
        // regional indicators stand in a row, and how they pair up depends on where the text
        // starts.
        for (int i = 0; i < 40; ++i)
            text += pieces[(i * 7) % pieces.size()];
        // A match may begin or end inside a cluster: "before" and "after" are texts of their own.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            // A cut before a low surrogate would split a pair. The size check comes first because
            // the cut may equal the size, where there is no character to read.
            if (cut > 0 && cut < text.size() && text[cut].isLowSurrogate())
                continue;
            // 0 must not move at all, and 42 is more than the 40 pieces joined, so the walk runs
            // into the end of the text.
            for (const qsizetype count : {0, 1, 5, 20, 42}) {
                const QString before = text.first(cut);
                const UnicodeText::ClusterSpan last = UnicodeText::lastGraphemes(text, cut, count);
                // index is where the last count clusters begin, so the text from there to the cut
                // must equal the suffix. more tells whether clusters remain in front of it.
                QCOMPARE(text.sliced(last.index, cut - last.index), UnicodeText::graphemeSuffix(before, count));
                QCOMPARE(last.more, UnicodeText::graphemeCount(before) > count);
                const QString after = text.sliced(cut);
                const UnicodeText::ClusterSpan first = UnicodeText::firstGraphemes(text, cut, count);
                // Going forward, index is the end of the span and still counts from the start of
                // the whole text, hence the subtraction of cut.
                QCOMPARE(text.sliced(cut, first.index - cut), UnicodeText::graphemePrefix(after, count));
                QCOMPARE(first.more, UnicodeText::graphemeCount(after) > count);
            }
        }
    }

    void scalarsReplaceLoneSurrogates()
    {
        const QString text = QStringLiteral("a😀") + QChar(0xDC00) + QStringLiteral("书");
        const QList<char32_t> expected {U'a', U'\U0001F600', U'\uFFFD', U'书'};
        QCOMPARE(UnicodeText::scalars(text), expected);
    }

    void startsWithScalars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("starts");
        const QString high(QChar(0xD800));
        const QString low(QChar(0xDC00));
        const QString replacement(QChar(QChar::ReplacementCharacter));
        QTest::newRow("empty prefix") << u"书"_s << QString() << true;
        QTest::newRow("plain") << u"读书笔记"_s << u"读书"_s << true;
        QTest::newRow("longer than the text") << u"读书"_s << u"读书笔"_s << false;
        QTest::newRow("astral") << u"😀书"_s << u"😀"_s << true;
        // The units agree but the scalars do not: the text starts with U+1F600, and half a pair
        // must not match inside a whole one.
        QTest::newRow("half of a pair") << u"😀书"_s << QString(QChar(0xD83D)) << false;
        QTest::newRow("the high half against the pair") << QString(QChar(0xD83D)) + u"书"_s << u"😀"_s << false;
        // As a page or any UTF-8 copy of the text shows it.
        QTest::newRow("lone high surrogate, shown replaced")
            << u"前"_s + high + u"后"_s << u"前"_s + replacement + u"后"_s << true;
        QTest::newRow("lone low surrogate, shown replaced") << low + u"后"_s << replacement << true;
        QTest::newRow("lone surrogate as itself") << u"前"_s + high + u"后"_s << u"前"_s + high << true;
        // D800 is followed by the emoji's own high half, so it stays alone and the emoji remains
        // whole.
        QTest::newRow("lone surrogate before a pair") << high + u"😀"_s << replacement + u"😀"_s << true;
        QTest::newRow("lone surrogate is not a question mark") << high + u"后"_s << u"?后"_s << false;
        // Low before high is no pair, so each half becomes its own U+FFFD. The other way round
        // they would be the one scalar U+10000.
        QTest::newRow("two lone surrogates are two") << low + high << replacement + replacement << true;
    }

    void startsWithScalars()
    {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QFETCH(bool, starts);
        QCOMPARE(UnicodeText::startsWithScalars(text, prefix), starts);
    }
};

QTEST_GUILESS_MAIN(TestUnicodeText)
#include "tst_unicodetext.moc"
