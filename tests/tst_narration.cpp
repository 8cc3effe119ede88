// The read-aloud engine: how articles become spoken parts, and how the engine chooses voices,
// rates and parts and follows the synthesiser's reports (with a scripted synthesiser).
#include "ArticleText.h"
#include "FakeSpeechBackend.h"
#include "Library/Article.h"
#include "Reader/Speech/NarrationPartSource.h"
#include "Reader/Speech/NarrationParts.h"
#include "Reader/Speech/Narrator.h"
#include "Reader/Speech/SpeechClient.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Gender = SpeechVoice::Gender;
using Quality = SpeechVoice::Quality;


// Each string becomes a block of its own, and parts never run across blocks, so two entries are
// read as separate parts even when the first has no closing stop. An empty list gives an article
// without blocks, which noReadableText then fills by hand.
Article article(const QStringList &texts)
{
    QList<ArticleBlock> blocks;
    for (const QString &text : texts)
        blocks.append(textBlock(text));
    return articleOf(blocks);
}

// The defaults let a row spell out quality and the personal flag only where the choice turns on
// them.
SpeechVoice voice(const QString &id, const QString &language, Gender gender, Quality quality = Quality::Default,
                  bool personal = false)
{
    return FakeSpeechBackend::voice(id, language, gender, quality, personal);
}

// The parts a source gives, split in windows of `window` code units, looking at `budget` of them
// per call.
QStringList partsOf(const QList<ArticleBlock> &blocks, qsizetype window, qsizetype budget)
{
    // The source keeps its place in the text between calls, so one object must serve the whole
    // loop.
    NarrationPartSource source(blocks, window);
    QStringList parts;
    for (;;) {
        // A step may be neither a part nor the end: the budget ran out before a part was complete.
        // The loop then simply calls again, and only End stops it, so the source has to get
        // further on every call, however small the budget.
        NarrationPartSource::Step step = source.next(budget);
        if (step.kind == NarrationPartSource::Step::Kind::End)
            return parts;
        if (step.kind == NarrationPartSource::Step::Kind::Part)
            parts.append(step.part);
    }
}

// Both voices have the same language and quality, so the wanted gender alone decides: "m" when
// male is true, "f" otherwise. Either wish is met exactly, which keeps the tuned-voice notice out
// of tests that are about something else.
const QList<SpeechVoice> femaleAndMale {
    voice(u"f"_s, u"zh-CN"_s, Gender::Female),
    voice(u"m"_s, u"zh-CN"_s, Gender::Male),
};

// An engine over a scripted synthesiser that the engine owns; the test keeps a pointer.
struct Engine {
    // The narrator takes ownership through the unique_ptr, and `fake` is a plain second pointer to
    // the same object. It is valid as long as the narrator lives and must never be deleted here.
    explicit Engine(FakeSpeechBackend *backend) : fake(backend), narrator(std::unique_ptr<SpeechBackend>(backend)) { }
    // A backend built with a list has its voices at once, so a press speaks within the call. Even
    // an empty list counts as an answer. The tests of a late list pass a default-constructed
    // backend to the other constructor instead.
    explicit Engine(QList<SpeechVoice> voices = femaleAndMale) : Engine(new FakeSpeechBackend(std::move(voices))) { }

    FakeSpeechBackend *fake;
    Narrator narrator;

    // Needs at least one recorded utterance, as constLast may not be called on an empty list. The
    // copy stays valid when the engine speaks again, so a test can keep an old id.
    FakeSpeechBackend::Call lastSpeak() const { return fake->speaks().constLast(); }
};

} // namespace

// Qt Test runs every private slot as a test, and a slot named with `_data` supplies the rows for
// the one without it. The tests build their own engines, so none depends on what another left
// behind.
class TestNarration : public QObject
{
    Q_OBJECT

private slots:
    // The expected parts must hold for each window size and budget that parts() tries, so a row
    // states the result of the text alone and never of how it was cut up.
    void parts_data()
    {
        QTest::addColumn<QList<ArticleBlock>>("blocks");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("two Chinese sentences") << QList {textBlock(u"今天天气很好。我们去散步吧！"_s)}
                                               << QStringList {u"今天天气很好。"_s, u"我们去散步吧！"_s};
        // The space after the semicolon belongs to neither part: it would open the second one and
        // is trimmed away.
        QTest::newRow("ASCII full stop does not split")
            << QList {textBlock(u"One. Two; three"_s)} << QStringList {u"One. Two;"_s, u"three"_s};
        // The split character stays at the end of its part, except the line feed: "d\n" is trimmed
        // to "d".
        QTest::newRow("every split character")
            << QList {textBlock(u"甲。乙！丙？丁；a!b?c;d\ne"_s)}
            << QStringList {u"甲。"_s, u"乙！"_s, u"丙？"_s, u"丁；"_s, u"a!"_s, u"b?"_s, u"c;"_s, u"d"_s, u"e"_s};
        // Canonically ";" in Form C, as texts are compared.
        QTest::newRow("Greek question mark")
            << QList {textBlock(u"甲\u037E乙"_s)} << QStringList {u"甲\u037E"_s, u"乙"_s};
        // Without any split character a part is cut at 120 characters: 250 gives 120, 120 and the
        // remaining 10.
        QTest::newRow("250 characters") << QList {textBlock(QString(250, u'字'))}
                                        << QStringList {QString(120, u'字'), QString(120, u'字'), QString(10, u'字')};
        // The ideographic space U+3000 is trimmed like an ordinary one, and the last part is given
        // although no stop closes it.
        QTest::newRow("trimmed ends") << QList {textBlock(u"  你好。  世界 \u3000"_s)}
                                      << QStringList {u"你好。"_s, u"世界"_s};
        // Carriage return and line feed together form one character, which is not equal to a lone
        // line feed. The first two lines therefore stay one part with the pair inside it, and only
        // the bare line feed splits.
        QTest::newRow("CRLF is not a line feed") << QList {textBlock(u"第一行\r\n第二行\n第三行"_s)}
                                                 << QStringList {u"第一行\r\n第二行"_s, u"第三行"_s};
        // The accent joins the full stop into one character that is no longer a plain full stop,
        // so nothing splits here. A source that compared single code units would cut between the
        // two.
        QTest::newRow("full stop with a combining mark")
            << QList {textBlock(u"好。\u0301还有"_s)} << QStringList {u"好。\u0301还有"_s};
        // A family emoji is five scalars (seven UTF-16 units) and one character: with it the part
        // reaches 120 characters and ends right after it.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        // 119 characters and the emoji make exactly 120, so the last character starts a new part.
        // Counting scalars would reach the limit inside the emoji and tear it apart.
        QTest::newRow("emoji sequence counts one")
            << QList {textBlock(QString(119, u'字') + family + u"尾"_s)}
            << QStringList {QString(119, u'字') + family, u"尾"_s};
        QTest::newRow("pictures are not read, captions included")
            << QList {textBlock(u"图注。"_s, u"image"_s), textBlock(u"正文。"_s)} << QStringList {u"正文。"_s};
        QTest::newRow("only pictures") << QList {textBlock(u"图注"_s, u"image"_s)} << QStringList {};
        // Pieces that are empty after trimming are dropped, so a line feed among blanks gives no
        // empty part, and neither does a block without text.
        QTest::newRow("only blanks") << QList {textBlock(u"  \n \t "_s), textBlock(QString())} << QStringList {};
        // The end of a block closes a part just as a split character does.
        QTest::newRow("never across blocks") << QList {textBlock(u"第一段没有结尾"_s), textBlock(u"第二段"_s)}
                                             << QStringList {u"第一段没有结尾"_s, u"第二段"_s};
        // Pairs of regional indicators are one character each: three flags and the stop are four.
        const QString flags = u"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8\U0001F1EF\U0001F1F5"_s;
        // 116 characters, three flags and the stop make exactly 120, so the stop still fits in the
        // first part. Counting each indicator by itself would give 122 before the stop and end the
        // part too early.
        QTest::newRow("flags count one each")
            << QList {textBlock(QString(116, u'字') + flags + u"。尾"_s)}
            << QStringList {QString(116, u'字') + flags + u"。"_s, u"尾"_s};
        // One character of a letter and forty combining marks, longer than some windows below.
        const QString marked = u"a"_s + QString(40, QChar(0x0301));
        // Each marked letter is 41 code units long, so the windows of 2, 3, 5 and 7 end inside it
        // several times over, while the one of 64 holds it whole.
        QTest::newRow("a long character") << QList {textBlock(marked + u"；"_s + marked)}
                                          << QStringList {marked + u"；"_s, marked};
        // Each ideograph takes two code units, so a window of three ends in the middle of the
        // second one, which still has to come out whole.
        QTest::newRow("surrogate pairs") << QList {textBlock(u"\U00020000\U00020001？\U00020002"_s)}
                                         << QStringList {u"\U00020000\U00020001？"_s, u"\U00020002"_s};
    }

    // The same parts however the text is gone through: all at once, in windows of a few code units
    // (a character that goes on past a window's end is not cut there) and a little per call.
    void parts()
    {
        QFETCH(QList<ArticleBlock>, blocks);
        QFETCH(QStringList, expected);
        // The one-call form is compared first. The windowed runs must then agree with the same
        // list, which ties both ways of splitting together.
        QCOMPARE(narrationParts(blocks), expected);
        for (const qsizetype window : {2, 3, 5, 7, 64})
            QCOMPARE(partsOf(blocks, window, NarrationPartSource::defaultBudget), expected);
        // The hardest case: a budget of a single code unit per call, with windows that end in the
        // middle of longer characters. Progress has to survive from call to call.
        QCOMPARE(partsOf(blocks, 3, 1), expected);
    }

    // A long article is read part after part in reading order, found as reading reaches them: the
    // press finds only the first, and a part behind a long run of blanks is looked for over the
    // next turns while reading waits.
    void aLongArticleIsReadInOrder()
    {
        QString sentences;
        for (int i = 0; i < 200; ++i)
            sentences += u"第%1句。"_s.arg(i);
        const QList<ArticleBlock> blocks {textBlock(sentences),
            textBlock(QString(20 * NarrationPartSource::defaultBudget, u' ') + u"空白之后。"_s + QString(250, u'字')),
            textBlock(u"图注。"_s, u"image"_s), textBlock(u"最后一句。"_s)};
        const QStringList expected = narrationParts(blocks);
        // The first block gives 200 sentences. The second gives four parts, its sentence and then
        // 120, 120 and 10 characters. The picture gives none and the last block one.
        QCOMPARE(expected.size(), 200 + 4 + 1);

        Engine engine;
        engine.narrator.toggle(articleOf(blocks), false, 1.0);
        // The list grows as reading goes on, so its size right after the press is not the
        // article's number of parts.
        QCOMPARE(engine.narrator.parts().size(), 1);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Waiting runs the event loop, which the search behind the long blanks needs for its
            // further turns. Until a part is found there is no current utterance, and
            // dereferencing it below would be invalid.
            QTRY_VERIFY(engine.narrator.current().has_value());
            QCOMPARE(engine.narrator.cursor(), i);
            QCOMPARE(engine.lastSpeak().text, expected.at(i));
            // The report of the end is what moves the engine on. After the last part it also ends
            // reading within this call, which is why the check after the loop does not wait.
            engine.fake->finish(*engine.narrator.current());
        }
        QVERIFY(!engine.narrator.playing());
        QVERIFY(engine.narrator.notice().isEmpty());
        QCOMPARE(engine.fake->speaks().size(), expected.size());
    }

    // Whether there is anything to read behind a long run of blanks is told once it is found: the
    // first part then, or the no-text notice.
    void blanksBeforeTheFirstPart_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("text after the blanks") << u"终于有字。"_s;
        QTest::newRow("only blanks") << QString();
    }

    void blanksBeforeTheFirstPart()
    {
        QFETCH(QString, after);
        Engine engine;
        // The line feed at index 100 puts a split character among the blanks, which must not be
        // taken for a part. Ten budgets of text are more than the press looks through.
        const QString blanks = QString(10 * NarrationPartSource::defaultBudget, u' ').replace(100, 1, u'\n');
        engine.narrator.toggle(article({blanks + after}), false, 1.0);
        // While the search goes on the engine counts as playing although nothing is spoken yet, so
        // playing() does not imply that current() has a value.
        QVERIFY(engine.narrator.playing());
        QVERIFY(!engine.narrator.current());
        if (after.isEmpty()) {
            QTRY_VERIFY(!engine.narrator.playing());
            QCOMPARE(engine.narrator.notice(), Narrator::noTextNotice.toString());
            QVERIFY(engine.fake->speaks().isEmpty());
            return;
        }
        QTRY_VERIFY(engine.narrator.current().has_value());
        QCOMPARE(engine.lastSpeak().text, after);
    }

    // An empty `chosen` means that nothing may be spoken, and the row's pitch is then not looked
    // at. Otherwise the pitch is 1.0 for a voice of the wanted gender, 0.84 to make another sound
    // male and 1.1 to make it sound female, the last two with the tuned notice.
    void voiceChoice_data()
    {
        QTest::addColumn<QList<SpeechVoice>>("voices");
        QTest::addColumn<bool>("male");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<QString>("notice");

        const QString tuned = Narrator::tunedVoiceNotice.toString();
        QTest::newRow("only female voices, male wanted")
            << QList {voice(u"f1"_s, u"zh-CN"_s, Gender::Female), voice(u"f2"_s, u"zh-CN"_s, Gender::Female)} << true
            << u"f1"_s << 0.84f << tuned;
        QTest::newRow("only male voices, female wanted")
            << QList {voice(u"m1"_s, u"zh-CN"_s, Gender::Male), voice(u"m2"_s, u"zh-CN"_s, Gender::Male)} << false
            << u"m1"_s << 1.1f << tuned;
        QTest::newRow("wanted voice present") << femaleAndMale << true << u"m"_s << 1.0f << QString();
        // The region outranks both quality and gender: the male zh-CN voice is taken and tuned to
        // 1.1, although the premium zh-TW one is already female.
        QTest::newRow("zh-CN present: a premium zh-TW never chosen")
            << QList {voice(u"tw"_s, u"zh-TW"_s, Gender::Female, Quality::Premium),
                      voice(u"cn"_s, u"zh-CN"_s, Gender::Male)}
            << false << u"cn"_s << 1.1f << tuned;
        QTest::newRow("no zh-CN: the best Chinese voice")
            << QList {voice(u"tw"_s, u"zh-TW"_s, Gender::Female), voice(u"hk"_s, u"zh-HK"_s, Gender::Female, Quality::Enhanced)}
            << false << u"hk"_s << 1.0f << QString();
        // Female is wanted, so "m1" loses despite its quality and its earlier place. "b" beats "a"
        // on quality, and beats "c" of equal quality only because it comes first in the list.
        QTest::newRow("quality first, stable among equals")
            << QList {voice(u"a"_s, u"zh-CN"_s, Gender::Female), voice(u"m1"_s, u"zh-CN"_s, Gender::Male, Quality::Enhanced),
                      voice(u"b"_s, u"zh-CN"_s, Gender::Female, Quality::Enhanced),
                      voice(u"c"_s, u"zh-CN"_s, Gender::Female, Quality::Enhanced)}
            << false << u"b"_s << 1.0f << QString();
        // The personal voice would win on quality and on order, so only its flag can keep it out.
        QTest::newRow("personal voices are never chosen")
            << QList {voice(u"mine"_s, u"zh-CN"_s, Gender::Female, Quality::Premium, true),
                      voice(u"f"_s, u"zh-CN"_s, Gender::Female)}
            << false << u"f"_s << 1.0f << QString();
        // Neither voice is male, so the first in the list is taken. An unspecified gender is tuned
        // like a wrong one: male wanted gives 0.84 and the notice.
        QTest::newRow("unspecified counts as neither")
            << QList {voice(u"u"_s, u"zh-CN"_s, Gender::Unspecified), voice(u"f"_s, u"zh-CN"_s, Gender::Female)} << true
            << u"u"_s << 0.84f << tuned;
        // The bare tags "zh" and "cmn" do not count as Chinese voices here, and a personal zh-CN
        // voice does not save the day. The engine refuses to read rather than use a foreign voice.
        QTest::newRow("other languages only")
            << QList {voice(u"en"_s, u"en-US"_s, Gender::Female), voice(u"zh"_s, u"zh"_s, Gender::Female),
                      voice(u"cmn"_s, u"cmn"_s, Gender::Female), voice(u"mine"_s, u"zh-CN"_s, Gender::Female, Quality::Default, true)}
            << false << QString() << 0.0f << Narrator::noVoiceNotice.toString();
        // An empty list is an answer, unlike a list that has not arrived: the press says at once
        // that there is no voice and does not wait.
        QTest::newRow("no voices at all") << QList<SpeechVoice> {} << true << QString() << 0.0f
                                          << Narrator::noVoiceNotice.toString();
    }

    void voiceChoice()
    {
        QFETCH(QList<SpeechVoice>, voices);
        QFETCH(bool, male);
        QFETCH(QString, chosen);
        QFETCH(float, pitch);
        QFETCH(QString, notice);

        Engine engine(voices);
        engine.narrator.toggle(article({u"第一句。第二句。"_s}), male, 1.0);
        QCOMPARE(engine.narrator.notice(), notice);
        if (chosen.isEmpty()) {
            QVERIFY(!engine.narrator.playing());
            QVERIFY(!engine.narrator.paused());
            QVERIFY(engine.narrator.parts().isEmpty());
            QVERIFY(engine.fake->speaks().isEmpty());
            return;
        }
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.fake->speaks().size(), 1);
        const auto spoken = engine.lastSpeak();
        QCOMPARE(spoken.voice.id, chosen);
        // QCOMPARE compares floats with a small relative tolerance, so pitches such as 0.84 need
        // not match bit for bit.
        QCOMPARE(spoken.pitch, pitch);
        // Only the first part has been handed over. The second follows when the synthesiser
        // reports the end of this one.
        QCOMPARE(spoken.text, u"第一句。"_s);
        QCOMPARE(engine.narrator.current(), spoken.id);
    }

    void rate_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<float>("defaultRate");
        QTest::addColumn<float>("maximumRate");
        QTest::addColumn<float>("expected");
        // The rate is the speed times the synthesiser's default rate, held to its maximum. Here
        // 2.0 × 0.5 = 1.0 just reaches the limit, while the capped row would come to 3.0 × 0.5 =
        // 1.5.
        QTest::newRow("double speed at half the maximum") << 2.0 << 0.5f << 1.0f << 1.0f;
        QTest::newRow("below the maximum") << 1.5 << 0.5f << 1.0f << 0.75f;
        QTest::newRow("capped") << 3.0 << 0.5f << 1.0f << 1.0f;
        QTest::newRow("slower than default") << 0.75 << 1.0f << 2.5f << 0.75f;
    }

    void rate()
    {
        QFETCH(double, speed);
        QFETCH(float, defaultRate);
        QFETCH(float, maximumRate);
        QFETCH(float, expected);
        Engine engine;
        // The rates must be set before the press, because toggle already speaks the first part.
        engine.fake->setRates(defaultRate, maximumRate);
        engine.narrator.toggle(article({u"一句。"_s}), false, speed);
        QCOMPARE(engine.lastSpeak().rate, expected);
    }

    // One method does three things by state: toggle starts when idle, pauses when playing and
    // resumes when paused. This test goes through all three from the middle of an article.
    void pauseChangeSpeedResume()
    {
        Engine engine;
        const Article text = article({u"第一句。第二句。第三句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        engine.fake->finish(engine.lastSpeak().id);
        QCOMPARE(engine.lastSpeak().text, u"第二句。"_s);
        QCOMPARE(engine.lastSpeak().rate, 0.5f);

        // Clearing the record lets the next check prove that a pause makes exactly one call, a
        // stop, and no new utterance.
        engine.fake->forgetCalls();
        engine.narrator.toggle(text, false, 1.0);
        QVERIFY(engine.narrator.paused());
        QVERIFY(!engine.narrator.playing());
        QCOMPARE(engine.fake->calls().size(), 1);
        QCOMPARE(engine.fake->calls().constFirst().kind, FakeSpeechBackend::Call::Stop);
        // A pause keeps the place but drops the utterance, so resuming speaks the interrupted part
        // again from its beginning under a new id.
        QCOMPARE(engine.narrator.cursor(), 1);
        QVERIFY(!engine.narrator.current());

        // A different article given at resume changes nothing: the old parts are kept.
        engine.narrator.toggle(article({u"别的文章。"_s}), false, 2.0);
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.lastSpeak().text, u"第二句。"_s);
        // The speed given at resume does count: 2.0 × 0.5 = 1.0, although the article given with
        // it is ignored.
        QCOMPARE(engine.lastSpeak().rate, 1.0f);
    }

    void configureRestartsOnlyWhilePlaying()
    {
        Engine engine;
        // Before any press there is nothing to restart, so new settings must not reach the
        // synthesiser.
        engine.narrator.configure(true, 2.0);
        QVERIFY(engine.fake->calls().isEmpty());

        const Article text = article({u"第一句。第二句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        engine.narrator.configure(true, 1.5);
        // A voice or rate cannot change within an utterance already handed over, so the current
        // part is spoken again from its start, now with the male voice and at 1.5 × 0.5 = 0.75.
        QCOMPARE(engine.fake->speaks().size(), 2);
        QCOMPARE(engine.lastSpeak().text, u"第一句。"_s);
        QCOMPARE(engine.lastSpeak().voice.id, u"m"_s);
        QCOMPARE(engine.lastSpeak().rate, 0.75f);

        // This press pauses. The configure after it must leave the synthesiser alone and must not
        // resume reading.
        engine.narrator.toggle(text, true, 1.5);
        engine.fake->forgetCalls();
        engine.narrator.configure(false, 1.0);
        QVERIFY(engine.fake->calls().isEmpty());
        QVERIFY(engine.narrator.paused());
    }

    // Every start gets a new id, and only reports for the current id count. A synthesiser may
    // report the end of an utterance after the engine has already replaced it.
    void lateReportsChangeNothing()
    {
        Engine engine;
        const Article text = article({u"第一句。第二句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        const auto first = engine.lastSpeak().id;
        engine.narrator.configure(true, 1.0);
        const auto second = engine.lastSpeak().id;
        // The first press pauses and the second resumes, which gives the same part its third id.
        engine.narrator.toggle(text, true, 1.0);
        engine.narrator.toggle(text, true, 1.0);
        const auto third = engine.lastSpeak().id;
        QVERIFY(first != second && second != third);

        // Were these reports believed, a finish would move the cursor on and skip a part, and a
        // cancel would end reading altogether.
        engine.fake->finish(first);
        engine.fake->cancel(first);
        engine.fake->finish(second);
        engine.fake->cancel(second);
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.narrator.cursor(), 0);
        QCOMPARE(engine.fake->speaks().size(), 3);

        // The same report with the current id does move reading on, so the old ones were ignored
        // for their ids and not because reports are ignored altogether.
        engine.fake->finish(third);
        QCOMPARE(engine.narrator.cursor(), 1);
        QCOMPARE(engine.lastSpeak().text, u"第二句。"_s);
    }

    void cancelledFromOutside()
    {
        Engine engine;
        engine.narrator.toggle(article({u"第一句。第二句。"_s}), true, 1.0);
        QVERIFY(engine.narrator.playing());
        // The spy starts after the press, so the single change it counts is the end of playing.
        QSignalSpy playing(&engine.narrator, &Narrator::playingChanged);
        // Another program's speech, or a failure of the synthesiser, ends the current utterance.
        engine.fake->cancel(engine.lastSpeak().id);
        QCOMPARE(playing.count(), 1);
        QVERIFY(!engine.narrator.playing());
        QVERIFY(!engine.narrator.paused());
        // A cancel from outside ends reading as stop does. It is not a pause: parts and place are
        // gone, and the next press would start from the beginning.
        QVERIFY(engine.narrator.parts().isEmpty());
        QCOMPARE(engine.narrator.cursor(), 0);
        QVERIFY(engine.narrator.notice().isEmpty());
    }

    void lastPartEndsReading()
    {
        // With only a female voice and male wanted the tuned notice is showing, so the test can
        // see that it goes when reading ends.
        Engine engine(QList {voice(u"f"_s, u"zh-CN"_s, Gender::Female)});
        const Article text = article({u"第一句。"_s, u"第二句。"_s});
        engine.narrator.toggle(text, true, 1.0);
        QCOMPARE(engine.narrator.notice(), Narrator::tunedVoiceNotice.toString());
        // lastSpeak is asked afresh each time: the first finish makes the engine speak the second
        // block, and the second finish then reports that new utterance.
        engine.fake->finish(engine.lastSpeak().id);
        engine.fake->finish(engine.lastSpeak().id);
        QVERIFY(!engine.narrator.playing());
        QVERIFY(!engine.narrator.paused());
        QVERIFY(engine.narrator.notice().isEmpty());
        QCOMPARE(engine.fake->speaks().size(), 2);

        // After the last part the engine is idle and not paused, so the press starts again with
        // the first part.
        engine.narrator.toggle(text, true, 1.0);
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.lastSpeak().text, u"第一句。"_s);
    }

    void noReadableText()
    {
        Engine engine;
        Article pictures = article({});
        pictures.blocks.append(textBlock(u"图注"_s, u"image"_s));
        pictures.blocks.append(textBlock(u"   "_s));
        engine.narrator.toggle(pictures, false, 1.0);
        // Text this short is searched to its end within the press, so the notice is there without
        // waiting, unlike behind a long run of blanks.
        QVERIFY(!engine.narrator.playing());
        QCOMPARE(engine.narrator.notice(), Narrator::noTextNotice.toString());
        QVERIFY(engine.fake->speaks().isEmpty());
    }

    void lateVoiceList()
    {
        // Built without a list, this backend has not answered yet. The press counts as playing and
        // asks it once to prepare, but nothing can be spoken until setVoices.
        auto *late = new FakeSpeechBackend;
        Engine engine(late);
        const Article text = article({u"第一句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        QVERIFY(engine.narrator.playing());
        QVERIFY(engine.fake->speaks().isEmpty());
        QCOMPARE(engine.fake->prepared(), 1);
        // Waiting shows: never silence under "暂停" without a word.
        QCOMPARE(engine.narrator.notice(), Narrator::waitingNotice.toString());
        // The settings change while the list is on its way: the latest are used.
        engine.narrator.configure(true, 2.0);
        // The arrival of the list itself starts the first part, with the settings of the last
        // configure: the male voice and 2.0 × 0.5 = 1.0.
        late->setVoices(femaleAndMale);
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.fake->speaks().size(), 1);
        QCOMPARE(engine.lastSpeak().voice.id, u"m"_s);
        QCOMPARE(engine.lastSpeak().rate, 1.0f);
        QCOMPARE(engine.narrator.current(), engine.lastSpeak().id);
        QCOMPARE(engine.narrator.notice(), QString());
    }

    void lateVoiceListAfterPause()
    {
        auto *late = new FakeSpeechBackend;
        Engine engine(late);
        const Article text = article({u"第一句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        // A second press while the list is awaited pauses and takes the waiting notice away. The
        // list that then arrives must not start reading by itself.
        engine.narrator.toggle(text, false, 1.0);
        QVERIFY(engine.narrator.paused());
        QCOMPARE(engine.narrator.notice(), QString());
        late->setVoices(femaleAndMale);
        QVERIFY(engine.narrator.paused());
        QVERIFY(engine.fake->speaks().isEmpty());
        engine.narrator.toggle(text, false, 1.0);
        QCOMPARE(engine.lastSpeak().voice.id, u"f"_s);
    }

    // A synthesiser that is missing or silent is named as such; a list without Chinese voices is
    // the missing-voice notice. Pressed again, reading waits for the synthesiser's new try; after
    // a wait that timed out it says at once that the synthesiser does not answer, and reading
    // starts when it does.
    void unreachedSynthesiser_data()
    {
        // `notice` is what shows after the first try has failed, `again` what shows while the
        // second press waits.
        QTest::addColumn<SpeechBackend::Availability>("availability");
        QTest::addColumn<QList<SpeechVoice>>("installed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("again");
        QTest::newRow("absent") << SpeechBackend::Availability::Absent << QList<SpeechVoice> {}
                                << Narrator::absentNotice.toString() << Narrator::waitingNotice.toString();
        QTest::newRow("not answering") << SpeechBackend::Availability::NotAnswering << QList<SpeechVoice> {}
                                       << Narrator::notAnsweringNotice.toString()
                                       << Narrator::retryingNotice.toString();
        QTest::newRow("answering, no Chinese voice")
            << SpeechBackend::Availability::Available << QList<SpeechVoice> {voice(u"e"_s, u"en-US"_s, Gender::Female)}
            << Narrator::noVoiceNotice.toString() << Narrator::waitingNotice.toString();
    }

    void unreachedSynthesiser()
    {
        QFETCH(SpeechBackend::Availability, availability);
        QFETCH(QList<SpeechVoice>, installed);
        QFETCH(QString, notice);
        QFETCH(QString, again);
        auto *late = new FakeSpeechBackend;
        Engine engine(late);
        const Article text = article({u"第一句。"_s});
        engine.narrator.toggle(text, false, 1.0);
        // The availability goes first, because the engine picks its notice as soon as setVoices
        // tells it that the list is in.
        late->setAvailability(availability);
        late->setVoices(installed);
        QVERIFY(!engine.narrator.playing());
        QCOMPARE(engine.narrator.notice(), notice);

        // Pressed again, the engine asks the synthesiser to try again.
        late->unsetVoices();
        engine.narrator.toggle(text, false, 1.0);
        QCOMPARE(engine.fake->prepared(), 2);
        QVERIFY(engine.narrator.playing());
        QCOMPARE(engine.narrator.notice(), again);
        late->setAvailability(SpeechBackend::Availability::Available);
        late->setVoices(femaleAndMale);
        // One utterance in all: the press that failed leaves nothing behind that would speak a
        // second time now.
        QCOMPARE(engine.fake->speaks().size(), 1);
        QCOMPARE(engine.narrator.notice(), QString());
    }

    void connectionLostMidPart_data()
    {
        QTest::addColumn<SpeechBackend::Availability>("availability");
        QTest::addColumn<QString>("notice");
        QTest::newRow("another program's speech") << SpeechBackend::Availability::Available << QString();
        QTest::newRow("daemon gone") << SpeechBackend::Availability::Absent << Narrator::absentNotice.toString();
        QTest::newRow("daemon wedged") << SpeechBackend::Availability::NotAnswering
                                       << Narrator::notAnsweringNotice.toString();
    }

    void connectionLostMidPart()
    {
        QFETCH(SpeechBackend::Availability, availability);
        QFETCH(QString, notice);
        Engine engine;
        engine.narrator.toggle(article({u"第一句。第二句。"_s}), false, 1.0);
        // The availability must change before the cancel, since that report is when the engine
        // decides which notice to show. If the synthesiser is still available, the interruption
        // passes without a word.
        engine.fake->setAvailability(availability);
        engine.fake->cancel(*engine.narrator.current());
        QVERIFY(!engine.narrator.playing() && !engine.narrator.paused());
        QCOMPARE(engine.narrator.notice(), notice);
    }

    // Every bar's engine speaks through one synthesiser of the process: each hears only its own
    // utterances, and an engine that stops or goes without speaking cuts nobody off.
    void enginesShareOneSynthesiser()
    {
        // Declared before the engines and so destroyed after them. The clients only refer to it,
        // and one that goes while speaking still calls stop on it.
        FakeSpeechBackend shared(femaleAndMale);
        Narrator reading(std::make_unique<SpeechClient>(shared));
        auto idle = std::make_unique<Narrator>(std::make_unique<SpeechClient>(shared));
        reading.toggle(article({u"第一句。第二句。"_s}), false, 1.0);
        QCOMPARE(shared.speaks().size(), 1);
        shared.forgetCalls();

        // Neither stopping nor destroying an engine that never spoke may reach the shared
        // synthesiser, as a stop there would silence the engine that is reading.
        idle->stop();
        idle.reset();
        QVERIFY(shared.calls().isEmpty());
        QVERIFY(reading.playing());

        // A report of another engine's utterance is not this one's.
        Narrator other(std::make_unique<SpeechClient>(shared));
        QSignalSpy otherFinished(other.backend(), &SpeechBackend::finished);
        shared.finish(*reading.current());
        QCOMPARE(reading.cursor(), 1);
        QCOMPARE(otherFinished.size(), 0);

        // Going away while speaking stops what it spoke, once.
        shared.forgetCalls();
        {
            Narrator leaving(std::make_unique<SpeechClient>(shared));
            leaving.toggle(article({u"另一篇。"_s}), false, 1.0);
            // Clears the utterance of the press, so that what is counted after the block comes
            // from the destruction alone.
            shared.forgetCalls();
        }
        QCOMPARE(shared.calls().size(), 1);
        QCOMPARE(shared.calls().constFirst().kind, FakeSpeechBackend::Call::Stop);
    }

    void stopResets()
    {
        // A male voice with female wanted brings up the tuned notice, and the finished first part
        // moves the cursor to 1. Stop therefore has something to reset in each of the fields
        // checked below.
        Engine engine(QList {voice(u"m"_s, u"zh-CN"_s, Gender::Male)});
        engine.narrator.toggle(article({u"第一句。第二句。"_s}), false, 1.0);
        engine.fake->finish(engine.lastSpeak().id);
        QVERIFY(!engine.narrator.notice().isEmpty());
        engine.narrator.stop();
        QVERIFY(!engine.narrator.playing());
        QVERIFY(!engine.narrator.paused());
        QVERIFY(engine.narrator.parts().isEmpty());
        QCOMPARE(engine.narrator.cursor(), 0);
        QVERIFY(engine.narrator.notice().isEmpty());
        QVERIFY(!engine.narrator.current());
        QCOMPARE(engine.fake->calls().constLast().kind, FakeSpeechBackend::Call::Stop);
    }
};

// Runs the tests under a QCoreApplication, without any GUI. That is enough for the event loop on
// which the waiting checks rely.
QTEST_GUILESS_MAIN(TestNarration)
#include "tst_narration.moc"
