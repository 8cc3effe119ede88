// The notes-and-highlights editor on the real store, against the fake reading service over HTTP
// (and the sample library), driven with clicks and keys.
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Core/Json.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/Appearance.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
const QString token = u"test-token"_s;

// The status is ready unless a caller says otherwise, because a failed article hides most of the
// form.
Article articleOf(const QString &id, std::optional<Personal> personal, const QString &status = u"ready"_s)
{
    return TestArticle(id)
        .title(u"标题 "_s + id)
        .status(status)
        .source(u"https://example.com/"_s + id)
        .paragraphs({u"第一段第二段"_s, u"第三段"_s})
        .personal(std::move(personal));
}

// Revision 1 with no note and no highlights: the folder name and the trash flag are what these
// articles are for.
Personal inFolder(const QString &folder, bool trashed = false)
{
    return Personal {1, folder, false, trashed, QString(), {}};
}

// Offsets count characters in the paragraphs from articleOf: in 第一段第二段, 第一 is at 0 and 第二 at 3,
// and 第三段 begins with 第三. Every note is different, so a row bound to the wrong highlight is
// noticed.
const QList<Highlight> threeHighlights {Highlight {u"b1"_s, 0, u"第一"_s, u"一"_s},
    Highlight {u"b1"_s, 3, u"第二"_s, u"二"_s}, Highlight {u"b2"_s, 0, u"第三"_s, u"三"_s}};

// The library: folders B (twice), A, an NFD and an NFC spelling of one name, "R&D", one used only in
// the trash, and an empty one.
Snapshot library()
{
    Snapshot snapshot;
    snapshot.revision = 1;
    // Many tests open a1, which has revision 2, a folder, a note and three highlights. a9 has
    // highlights too but is failed, and a10 has no layer at all.
    snapshot.articles = {
        articleOf(u"a1"_s, Personal {2, u"B"_s, false, false, u"旧笔记"_s, threeHighlights}),
        articleOf(u"a2"_s, inFolder(u"B"_s)),
        articleOf(u"a3"_s, inFolder(u"A"_s)),
        articleOf(u"a4"_s, inFolder(u"Cafe\u0301"_s)),
        articleOf(u"a5"_s, inFolder(u"Caf\u00e9"_s)),
        articleOf(u"a6"_s, inFolder(u"R&D"_s)),
        articleOf(u"a7"_s, inFolder(u"T"_s, true)),
        articleOf(u"a8"_s, inFolder(QString())),
        articleOf(u"a9"_s, Personal {1, QString(), false, false, u"笔记"_s, threeHighlights}, u"failed"_s),
        articleOf(u"a10"_s, std::nullopt),
    };
    return snapshot;
}

// Types text the way an input method commits it, so that Chinese text arrives as typed.
void type(QWidget *widget, const QString &text)
{
    // Text is appended, so the cursor goes to the end first. A QLineEdit matches neither cast and
    // keeps its cursor where it is; the test that types into the filled folder field relies on
    // that being the end.
    widget->setFocus();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->moveCursor(QTextCursor::End);
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        rich->moveCursor(QTextCursor::End);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->moveCursor(QTextCursor::End);
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        rich->moveCursor(QTextCursor::End);
    QInputMethodEvent event;
    event.setCommitString(text);
    // sendEvent returns after the widget has handled the event, so the draft can be read on the
    // next line.
    QApplication::sendEvent(widget, &event);
}
} // namespace

class TestPersonalEditor : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {token};
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    std::unique_ptr<QWidget> m_window;

    // Returns a copy from the store's current list, so changing it does not touch the store. An
    // unknown id gives a default Article, recognisable by its empty id.
    Article stored(const QString &id) const
    {
        for (const Article &article : m_store->articles())
            if (article.id == id)
                return article;
        return {};
    }

    // Opens the sheet on the store's present copy of the article and returns at once, without
    // waiting for the user. The sheet deletes itself when it closes, so the pointer must not be
    // used after a successful save, a cancel or a reject.
    PersonalEditor *open(const QString &id, std::optional<Highlight> selection = std::nullopt)
    {
        auto *editor = new PersonalEditor(stored(id), m_store.get(), std::move(selection), m_window.get());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        return editor;
    }

    // Gives null when the sheet has no child of that type and name, which tests use to show that a
    // row or the hint does not exist.
    template<class T>
    static T *child(PersonalEditor *editor, const QString &name)
    {
        return editor->findChild<T *>(name);
    }

    static void click(PersonalEditor *editor, const QString &name)
    {
        // A missing button fails here with its name as the message, instead of passing a null
        // pointer on to mouseClick.
        auto *button = child<QAbstractButton>(editor, name);
        QVERIFY2(button, qPrintable(name));
        // A switch takes clicks on its box and its text, not on the empty rest of its row.
        const QPoint at = qobject_cast<QCheckBox *>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }

    // Draws the sheet at a fixed size, after processEvents has let the layout follow the resize.
    // The picture is written beside the test program; the test checks that it could be saved, not
    // what it shows.
    void grab(QWidget *widget, const QString &name)
    {
        widget->resize(480, 800);
        QApplication::processEvents();
        const QString path = QCoreApplication::applicationDirPath() + u"/"_s + name + u".png"_s;
        QVERIFY(widget->grab().save(path));
    }

    QList<FakeReadingService::Request> saves() const { return m_service->requests("PUT", "/v1/articles/a1/personal"); }

private slots:
    void initTestCase()
    {
        // Test mode points the standard locations at test folders. It is set before Appearance is
        // first used, so nothing from here on asks for the user's own ones.
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        QVERIFY(m_fixture.start(library()));
        // Fetches the seeded library; the count of 10 below makes sure all of it has arrived
        // before a test opens a sheet.
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 10);
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
    }

    void cleanup()
    {
        // Sheets still open are children of the window and were given a raw pointer to the store,
        // so they must go before the fixture is stopped.
        m_window.reset();
        m_fixture.stop();
    }

    // Each row gives a stored layer, a selected passage and the draft expected from the two. A
    // passage not yet among the highlights goes in front of them; a known one leaves the layer as
    // it is.
    void workingCopy_data()
    {
        QTest::addColumn<std::optional<Personal>>("personal");
        QTest::addColumn<std::optional<Highlight>>("selection");
        QTest::addColumn<Personal>("draft");

        const Personal layer {4, u"B"_s, true, false, u"笔记"_s, threeHighlights};
        const Highlight second = threeHighlights.at(1);
        // Copies the layer and replaces its highlights, so the expected draft differs from it in
        // that list alone.
        auto with = [&layer](QList<Highlight> highlights) {
            Personal result = layer;
            result.highlights = std::move(highlights);
            return result;
        };
        // Overlaps the stored 第一 at offset 0 but begins at 1 and has another quote, so it counts
        // as a passage of its own.
        const Highlight fresh {u"b1"_s, 1, u"一段"_s, QString()};
        QTest::newRow("nothing") << std::optional<Personal>() << std::optional<Highlight>() << Personal {};
        // Without a layer the draft starts at revision 0 and holds nothing but the passage.
        QTest::newRow("a first passage") << std::optional<Personal>() << std::optional(fresh)
                                         << Personal {0, QString(), false, false, QString(), {fresh}};
        QTest::newRow("the layer as it is") << std::optional(layer) << std::optional<Highlight>() << layer;
        QTest::newRow("a new passage goes first")
            << std::optional(layer) << std::optional(fresh)
            << with({fresh, threeHighlights[0], threeHighlights[1], threeHighlights[2]});
        // Block, offset and quote equal those of the second highlight and only the note differs.
        // The note plays no part in the match, and the stored one is kept.
        QTest::newRow("a known passage with another note is not added")
            << std::optional(layer) << std::optional(Highlight {second.blockId, second.offset, second.quote, u"别的"_s})
            << layer;
        // Block and quote are the same but the offset is 4 instead of 3, so the offset must be
        // part of the match.
        QTest::newRow("the same quote elsewhere is new")
            << std::optional(layer) << std::optional(Highlight {u"b1"_s, 4, second.quote, QString()})
            << with({Highlight {u"b1"_s, 4, second.quote, QString()}, threeHighlights[0], threeHighlights[1],
                   threeHighlights[2]});
        QTest::newRow("its own note comes along")
            << std::optional(layer) << std::optional(Highlight {u"b2"_s, 1, u"三段"_s, u"我的批注"_s})
            << with({Highlight {u"b2"_s, 1, u"三段"_s, u"我的批注"_s}, threeHighlights[0], threeHighlights[1],
                   threeHighlights[2]});
    }

    void workingCopy()
    {
        QFETCH(std::optional<Personal>, personal);
        QFETCH(std::optional<Highlight>, selection);
        QFETCH(Personal, draft);
        const Article article = articleOf(u"x"_s, personal);
        // The function is checked on its own first, so a wrong copy and a wrongly filled form fail
        // at different places.
        QCOMPARE(PersonalEditor::workingCopy(article, selection), draft);
        // The sheet opens on that copy.
        auto *editor = new PersonalEditor(article, m_store.get(), selection, m_window.get());
        editor->open();
        QCOMPARE(editor->draft(), draft);
        QCOMPARE(child<QLineEdit>(editor, u"folder-name"_s)->text(), draft.folder);
        QCOMPARE(child<QCheckBox>(editor, u"archive-toggle"_s)->isChecked(), draft.archived);
        QCOMPARE(child<QPlainTextEdit>(editor, u"personal-note"_s)->toPlainText(), draft.note);
        // The hint is created only for a draft without highlights, so its existence is compared
        // and not its visibility.
        QCOMPARE(child<QLabel>(editor, u"highlight-hint"_s) != nullptr, draft.highlights.isEmpty());
        // Rows are numbered from 0 in the order of the draft's list, and that number ends their
        // object names.
        for (qsizetype i = 0; i < draft.highlights.size(); ++i) {
            QCOMPARE(child<QLabel>(editor, u"highlight-quote-"_s + QString::number(i))->text(), draft.highlights[i].quote);
            QCOMPARE(child<QTextEdit>(editor, u"highlight-note-"_s + QString::number(i))->toPlainText(),
                draft.highlights[i].note);
        }
        // This sheet was made without WA_DeleteOnClose and never closes, so it is deleted by hand
        // before the next row.
        delete editor;
    }

    void sectionsFollowStatusAndTrash()
    {
        auto *editor = open(u"a1"_s);
        auto *folder = child<QLineEdit>(editor, u"folder-name"_s);
        auto *note = child<QPlainTextEdit>(editor, u"personal-note"_s);
        QCOMPARE(child<QLabel>(editor, u"personal-title"_s)->text(), u"标题 a1"_s);
        QVERIFY(folder->isVisible() && note->isVisible());
        type(note, u"，新的"_s);

        // The trash switch hides the form but does not empty it: after switching back, the draft
        // still has the text typed above.
        click(editor, u"trash-toggle"_s);
        QVERIFY(!folder->isVisible() && !note->isVisible());
        QVERIFY(!child<QWidget>(editor, u"highlight-row-0"_s)->isVisible());
        QVERIFY(editor->draft().trashed);
        click(editor, u"trash-toggle"_s);
        QVERIFY(folder->isVisible() && note->isVisible());
        QCOMPARE(editor->draft().note, u"旧笔记，新的"_s);

        // A failed article shows its title and the trash only, highlights or not.
        auto *failed = open(u"a9"_s);
        QVERIFY(child<QCheckBox>(failed, u"trash-toggle"_s)->isVisible());
        QVERIFY(!child<QLineEdit>(failed, u"folder-name"_s)->isVisible());
        QVERIFY(!child<QWidget>(failed, u"highlight-row-0"_s)->isVisible());

        // A newer copy of the article changes title and status, never the working copy.
        Article newer = stored(u"a1"_s);
        newer.title = u"新标题"_s;
        newer.status = ArticleStatus::Failed;
        newer.personal->note = u"服务上的笔记"_s;
        const Personal draft = editor->draft();
        editor->setArticle(newer);
        QCOMPARE(child<QLabel>(editor, u"personal-title"_s)->text(), u"新标题"_s);
        QVERIFY(!folder->isVisible());
        QCOMPARE(editor->draft(), draft);
    }

    // Only what the user types changes a note: characters written elsewhere (another device, another
    // system's line ends) stay as they are, in the note and in a highlight's note alike.
    void keystrokesChangeOnlyThemselves_data()
    {
        QTest::addColumn<QString>("note");
        // Qt's toPlainText turns a no-break space into a plain space and U+2028 into a line feed.
        // A draft refilled from the whole field after each key would therefore change characters
        // nobody typed.
        QTest::newRow("no-break space, line separator") << u"甲\u00A0乙\u2028丙"_s;
        QTest::newRow("line ends of other systems") << u"一\r\n二\r三\u2029四"_s;
        QTest::newRow("empty") << QString();
    }

    void keystrokesChangeOnlyThemselves()
    {
        QFETCH(QString, note);
        Article article = stored(u"a1"_s);
        // Only the test's copy gets this note. Its revision stays 2, the one the service has, so
        // the save at the end is based on the current layer.
        article.personal->note = note;
        article.personal->highlights.first().note = note;
        auto *editor = new PersonalEditor(article, m_store.get(), std::nullopt, m_window.get());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // The note is a QPlainTextEdit and a highlight's note a QTextEdit, two unrelated editors
        // that must pass the same steps. The casts give the list one element type.
        for (QWidget *field : {static_cast<QWidget *>(child<QPlainTextEdit>(editor, u"personal-note"_s)),
                 static_cast<QWidget *>(child<QTextEdit>(editor, u"highlight-note-0"_s))}) {
            field->setFocus();
            // Reads the draft and not the field, because the draft is what a save sends.
            const auto written = [&] {
                return field->objectName() == u"personal-note"_s ? editor->draft().note
                                                                 : editor->draft().highlights.first().note;
            };
            // Opening the sheet and focusing the field must not change anything yet.
            QCOMPARE(written(), note);
            // For the empty note the steps give "x", then "zx", then "x" with a line feed. For the
            // others the same marks appear around the untouched text, which shows that positions
            // in the field still fit the original characters.
            QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_X);
            QCOMPARE(written(), note + u"x"_s);
            QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Z);
            QCOMPARE(written(), u"z"_s + note + u"x"_s);
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(written(), note + u"x\n"_s);
        }
        // The save hands the note on unchanged.
        click(editor, u"personal-save"_s);
        QTRY_COMPARE(m_service->requests("PUT", "/v1/articles/a1/personal").size(), 1);
        const QJsonObject sent = m_service->requests("PUT", "/v1/articles/a1/personal").first().json();
        QCOMPARE(sent.value("note"_L1).toString(), note + u"x\n"_s);
    }

    void folderMenu()
    {
        // a10 has no folder of its own, so the menu comes from the rest of the library. Five names
        // remain: the two uses of B count once, the two spellings of Café count once under a4's,
        // and empty names are left out.
        auto *editor = open(u"a10"_s);
        auto *button = child<QPushButton>(editor, u"folder-menu"_s);
        QVERIFY(button->isVisible());
        QStringList texts;
        for (QAction *action : button->menu()->actions())
            texts.append(action->text());
        // Code-point order of the NFC names, each name once, the trash's folder included, "&"
        // written so that the menu shows it.
        QCOMPARE(texts, (QStringList {u"A"_s, u"B"_s, u"Cafe\u0301"_s, u"R&&D"_s, u"T"_s}));

        // Entry 3 reads "R&&D" in the menu, but the field and the draft must receive the real name
        // with a single "&".
        button->menu()->actions().at(3)->trigger();
        QCOMPARE(child<QLineEdit>(editor, u"folder-name"_s)->text(), u"R&D"_s);
        QCOMPARE(editor->draft().folder, u"R&D"_s);

        // The menu follows the library while the sheet is open.
        Article moved = stored(u"a3"_s);
        // "0" sorts before "B", so a menu rebuilt after the refresh has this name first; an old
        // menu would still begin with "A".
        moved.personal->folder = u"0 新"_s;
        m_service->library().putArticle(moved);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(button->menu()->actions().first()->text(), u"0 新"_s);
    }

    // The folder row: the "选择" button's arrow has room of its own beside the text, also with
    // large text.
    void folderRow()
    {
        for (const bool dark : {false, true}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            auto *editor = open(u"a1"_s);
            auto *button = child<QPushButton>(editor, u"folder-menu"_s);
            QVERIFY(button->isVisible());
            const int text = button->fontMetrics().horizontalAdvance(button->text());
            // The arrow's width is asked of the button's own style, so the check holds for
            // whatever style is in force.
            const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
            QVERIFY2(button->width() >= text + arrow, qPrintable(u"%1 < %2 + %3"_s.arg(button->width()).arg(text).arg(arrow)));
            QWidget *row = child<QLineEdit>(editor, u"folder-name"_s)->parentWidget();
            QApplication::processEvents();
            QVERIFY(row->grab().save(QCoreApplication::applicationDirPath() + u"/personal-editor-folder-row-"_s
                + (dark ? u"dark"_s : u"light"_s) + u".png"_s));
            editor->reject();
        }
        // Appearance is shared by the whole program, so the light mode from initTestCase is put
        // back for the tests that follow.
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    void noFoldersNoMenu()
    {
        Snapshot bare;
        bare.revision = 1;
        // A layer with an empty folder name and an article without a layer: neither gives the menu
        // an entry, so its button is hidden.
        bare.articles = {articleOf(u"a1"_s, inFolder(QString())), articleOf(u"a2"_s, std::nullopt)};
        m_service->library().seed(bare);
        m_store = m_fixture.storeFor(token, u"bare"_s);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 2);
        auto *editor = open(u"a1"_s);
        QVERIFY(!child<QPushButton>(editor, u"folder-menu"_s)->isVisible());
    }

    void removingARowKeepsTheOthersBound()
    {
        auto *editor = open(u"a1"_s);
        // Removing row 1 renumbers the rest: the former row 2 becomes row 1, and no row 2 is left.
        QTest::mouseClick(child<QPushButton>(editor, u"highlight-remove-1"_s), Qt::LeftButton);
        QCOMPARE(editor->draft().highlights, (QList<Highlight> {threeHighlights[0], threeHighlights[2]}));
        QCOMPARE(child<QLabel>(editor, u"highlight-quote-1"_s)->text(), u"第三"_s);
        QVERIFY(!child<QWidget>(editor, u"highlight-row-2"_s));

        // The row now second edits the highlight it shows.
        auto *note = child<QTextEdit>(editor, u"highlight-note-1"_s);
        note->moveCursor(QTextCursor::End);
        type(note, u"，补充"_s);
        // The edit must land at index 1, where the third highlight now is. A row still using the
        // index it was created with would write to the wrong place or past the end.
        QCOMPARE(editor->draft().highlights[1].note, u"三，补充"_s);
        QCOMPARE(editor->draft().highlights[0].note, u"一"_s);

        // The button is looked up anew for the second click, because the row that remains has
        // taken over the number 0.
        QTest::mouseClick(child<QPushButton>(editor, u"highlight-remove-0"_s), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(editor, u"highlight-remove-0"_s), Qt::LeftButton);
        QVERIFY(editor->draft().highlights.isEmpty());
        // Waited for, as the hint may become visible only after the event loop has run.
        QTRY_VERIFY(child<QLabel>(editor, u"highlight-hint"_s)->isVisible());
    }

    // Tab follows the form as it is seen: down from "个人笔记" through each highlight's note and
    // remove button to "移入回收站", and Shift+Tab back up the same way.
    void tabFollowsTheForm()
    {
        auto *editor = open(u"a1"_s);
        // focusWidget is null while no window of the program is active, and the keys below are
        // sent to whatever it returns.
        QVERIFY(QTest::qWaitForWindowActive(editor));
        child<QWidget>(editor, u"personal-note"_s)->setFocus(Qt::TabFocusReason);
        // Three highlights give six stops, note and remove button in turn, and the trash switch
        // makes seven.
        QStringList expected;
        for (int i = 0; i < threeHighlights.size(); ++i)
            for (const QString &part : {u"highlight-note-%1"_s, u"highlight-remove-%1"_s})
                expected.append(part.arg(i));
        expected.append(u"trash-toggle"_s);
        QStringList met;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            met.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(met, expected);
        QStringList back;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.append(QApplication::focusWidget()->objectName());
        }
        // The walk back starts on the trash switch, so the first stop is highlight-remove-2. The
        // reversed list therefore loses its first entry and gains personal-note, where the walk
        // down began, as the seventh.
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(back, expected.mid(1) << u"personal-note"_s);
    }

    // Each highlight's note field and remove button say which passage they belong to; the folder
    // field is named by its section's label, its hint left as the hint.
    void namesSayWhichPassage()
    {
        QList<Highlight> highlights = threeHighlights;
        // At 30 characters the quote is longer than the 24 a name takes, so the name ends in "…";
        // the shorter passages are quoted whole.
        highlights.append(Highlight {u"b2"_s, 1, QString(30, u'长'), QString()});
        Article article = stored(u"a1"_s);
        article.personal->highlights = highlights;
        auto *editor = new PersonalEditor(article, m_store.get(), std::nullopt, m_window.get());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        // Asks the accessibility interface, which is where a screen reader gets the name from.
        const auto name = [&](const QString &object) {
            return QAccessible::queryAccessibleInterface(child<QWidget>(editor, object))->text(QAccessible::Name);
        };
        QCOMPARE(name(u"highlight-note-0"_s), u"添加批注：“第一”"_s);
        QCOMPARE(name(u"highlight-remove-1"_s), u"移除划线与批注：“第二”"_s);
        QCOMPARE(name(u"highlight-note-3"_s), u"添加批注：“"_s + QString(24, u'长') + u"…”"_s);
        QCOMPARE(child<QTextEdit>(editor, u"highlight-note-0"_s)->placeholderText(), u"添加批注"_s);
        QAccessibleInterface *folder = QAccessible::queryAccessibleInterface(child<QWidget>(editor, u"folder-name"_s));
        QCOMPARE(folder->text(QAccessible::Name), u"收藏夹"_s);
        QCOMPARE(folder->text(QAccessible::Description), u"输入名称新建，留空移出"_s);
    }

    // "移除划线与批注" pressed by keyboard takes its row away: the keyboard goes to the note of the
    // row now in its place, the last row's when it was the last, and to "个人笔记" when none is left.
    void removingByKeyboardKeepsTheKeyboardInTheList()
    {
        auto *editor = open(u"a1"_s);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        // The button gets the focus as Tab would give it, and Return goes to whatever then has the
        // focus.
        const auto removeWithKeys = [&](const QString &button) {
            child<QWidget>(editor, button)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        removeWithKeys(u"highlight-remove-1"_s);
        QCOMPARE(editor->draft().highlights, (QList<Highlight> {threeHighlights[0], threeHighlights[2]}));
        // Of rows 0, 1 and 2 the middle one is gone, and the former row 2 answers as row 1.
        // Removing that one next leaves row 0 as the last, so the focus moves up to its note.
        QCOMPARE(QApplication::focusWidget()->objectName(), u"highlight-note-1"_s);
        QCOMPARE(child<QLabel>(editor, u"highlight-quote-1"_s)->text(), u"第三"_s);
        removeWithKeys(u"highlight-remove-1"_s);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"highlight-note-0"_s);
        removeWithKeys(u"highlight-remove-0"_s);
        QVERIFY(editor->draft().highlights.isEmpty());
        QCOMPARE(QApplication::focusWidget()->objectName(), u"personal-note"_s);
    }

    // "保存" pressed by keyboard greys out the whole sheet while the copy goes: the sheet keeps the
    // keyboard, and "保存" has it again when the save fails.
    void aFailedSaveGivesTheKeyboardBackToSave()
    {
        FakeReadingService::Knob knob;
        knob.method = "PUT";
        knob.path = "/v1/articles/a1/personal";
        knob.status = 500;
        // The hold keeps the save under way for the check in the middle; the 500 is sent once the
        // request is released.
        knob.hold = true;
        knob.times = 1;
        m_service->addKnob(knob);
        auto *editor = open(u"a1"_s);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        child<QWidget>(editor, u"personal-save"_s)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(m_service->heldCount(), 1);
        // A disabled widget cannot keep the focus, and the save button is disabled with the rest.
        // Without a new holder the keyboard would belong to nothing in the sheet.
        QCOMPARE(QApplication::focusWidget(), editor);
        QVERIFY(m_service->release());
        QTRY_VERIFY(!editor->isSaving());
        QCOMPARE(QApplication::focusWidget()->objectName(), u"personal-save"_s);
    }

    void saveSendsTheWholeCopyAndCloses()
    {
        // Not among a1's highlights, so it goes in front of them. The save must carry this
        // addition along with the typed changes.
        const Highlight selection {u"b2"_s, 1, u"三段"_s, QString()};
        auto *editor = open(u"a1"_s, selection);
        QSignalSpy finished(editor, &QDialog::finished);
        // The field already holds "B" and the text is added after it, which gives "B读书".
        type(child<QLineEdit>(editor, u"folder-name"_s), u"读书"_s);
        click(editor, u"archive-toggle"_s);
        // Taken before the save, since the sheet deletes itself once it has closed.
        const Personal draft = editor->draft();
        QCOMPARE(draft.folder, u"B读书"_s);

        click(editor, u"personal-save"_s);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QCOMPARE(saves().size(), 1);
        QJsonObject sent = saves().first().json();
        // versionId is sent beside the layer's own fields. Taking it out leaves an object that
        // decodes as a Personal, so the whole draft can be compared at once.
        QCOMPARE(sent.take(u"versionId"_s).toString(), u"v1"_s);
        QCOMPARE(Json::decode<Personal>(QJsonDocument(sent).toJson()), draft);
        QCOMPARE(stored(u"a1"_s).personal->highlights.first(), selection);
        QCOMPARE(stored(u"a1"_s).personal->folder, u"B读书"_s);
    }

    void aFailedSaveKeepsTheSheet_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // For a conflict the store reports this text itself; for other errors it hands on the
        // service's. The sheet must behave the same in both cases.
        QTest::newRow("conflict") << 409 << u"另一台设备已更新资料。请复制未保存的笔记，关闭并重新打开后编辑。"_s;
        QTest::newRow("server error") << 500 << u"服务暂时无法保存"_s;
    }

    void aFailedSaveKeepsTheSheet()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeReadingService::Knob knob;
        knob.method = "PUT";
        knob.path = "/v1/articles/a1/personal";
        knob.status = status;
        knob.body = QJsonDocument(QJsonObject {{u"error"_s, message}}).toJson();
        // Only the first save meets the knob. The second gets the fake's normal answer, and as the
        // draft is still based on the service's revision 2, it succeeds.
        knob.times = 1;
        m_service->addKnob(knob);

        auto *editor = open(u"a1"_s);
        type(child<QPlainTextEdit>(editor, u"personal-note"_s), u"没存上的"_s);
        const Personal draft = editor->draft();
        click(editor, u"personal-save"_s);
        QTRY_VERIFY(!editor->isSaving());
        QCOMPARE(editor->error(), message);
        auto *shown = child<QLabel>(editor, u"personal-error"_s);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), message);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->draft(), draft);
        // The form must be usable again after the failure, or the user could neither try again nor
        // go on editing.
        QVERIFY(child<QPushButton>(editor, u"personal-save"_s)->isEnabled());
        QVERIFY(child<QLineEdit>(editor, u"folder-name"_s)->isEnabled());

        // Saved again with the message still shown: the whole copy goes again, and the sheet closes.
        QSignalSpy finished(editor, &QDialog::finished);
        click(editor, u"personal-save"_s);
        QTRY_COMPARE(finished.size(), 1);
        // The failed attempt was recorded too, so two requests are expected and the last one must
        // carry the same note.
        QCOMPARE(saves().size(), 2);
        QCOMPARE(saves().last().json().value(u"note"_s).toString(), draft.note);
    }

    void aHeldSaveDisablesEverything()
    {
        FakeReadingService::Knob knob;
        knob.method = "PUT";
        knob.path = "/v1/articles/a1/personal";
        // No status is set, so after the release the fake saves as usual and the sheet is
        // accepted.
        knob.hold = true;
        m_service->addKnob(knob);
        auto *editor = open(u"a1"_s);
        QSignalSpy finished(editor, &QDialog::finished);
        click(editor, u"personal-save"_s);
        // Checked before any waiting: the click itself must start the save, which leaves no gap
        // for a second click.
        QVERIFY(editor->isSaving());
        QTRY_COMPARE(m_service->heldCount(), 1);

        for (const QString &name : {u"personal-save"_s, u"personal-cancel"_s, u"folder-name"_s, u"archive-toggle"_s,
                 u"personal-note"_s, u"trash-toggle"_s, u"highlight-note-0"_s, u"highlight-remove-0"_s})
            QVERIFY2(!child<QWidget>(editor, name)->isEnabled(), qPrintable(name));
        // Nothing dismisses the sheet meanwhile: not the Escape key, the close button or a reject.
        QTest::keyClick(editor, Qt::Key_Escape);
        editor->close();
        editor->reject();
        QVERIFY(editor->isVisible());
        QCOMPARE(finished.size(), 0);

        QVERIFY(m_service->release());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }

    void aSwitchOfLibraryIsRefused()
    {
        auto *editor = open(u"a1"_s);
        type(child<QPlainTextEdit>(editor, u"personal-note"_s), u"换库前"_s);
        // Another library of the same service, with an article of the same id.
        m_service->setToken(u"other-token"_s);
        // The service was given the new token first, so the refresh in this session can succeed.
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        TaskWaiter::wait(m_store->refresh());
        // An article with the same id is present, so the refusal cannot come from a missing one: a
        // matching id must not let a draft cross into another library.
        QVERIFY(!stored(u"a1"_s).id.isEmpty());
        // Forgets what the refresh sent, so that the last check sees only requests caused by the
        // click.
        m_service->clearRequests();
        click(editor, u"personal-save"_s);
        QTRY_COMPARE(editor->error(), u"书库已切换"_s);
        QVERIFY(editor->isVisible());
        QVERIFY(m_service->requests().isEmpty());
    }

    void cancelDropsTheCopy()
    {
        auto *editor = open(u"a1"_s);
        QSignalSpy finished(editor, &QDialog::finished);
        type(child<QPlainTextEdit>(editor, u"personal-note"_s), u"不要了"_s);
        click(editor, u"personal-cancel"_s);
        // Compared without waiting, as a cancel needs no answer from the service.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QVERIFY(saves().isEmpty());
        QCOMPARE(stored(u"a1"_s).personal->note, u"旧笔记"_s);
    }

    void theSampleLibraryKeepsItOnThisDevice()
    {
        // Replaces the store from init; no sheet is open yet that could still point to the old
        // one.
        m_store = m_fixture.storeFor(QString(), u"guest"_s);
        m_store->startGuest();
        const Article sample = m_store->articles().first();
        // Both the sheet's starting revision and the expected one are read from this layer below,
        // so it has to exist.
        QVERIFY(sample.personal);
        auto *editor = new PersonalEditor(sample, m_store.get(), std::nullopt, m_window.get());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        QSignalSpy finished(editor, &QDialog::finished);
        type(child<QPlainTextEdit>(editor, u"personal-note"_s), u"样文笔记"_s);
        click(editor, u"personal-save"_s);
        QTRY_COMPARE(finished.size(), 1);
        // The store raises the revision by one itself, since no service takes part.
        QCOMPARE(m_store->articles().first().personal->revision, sample.personal->revision + 1);
        // Only the end is compared, because the sample may bring a note of its own and typing
        // appends to it.
        QVERIFY(m_store->articles().first().personal->note.endsWith(u"样文笔记"_s));
        QVERIFY(m_service->requests("PUT", "/v1/articles/" + sample.id.toUtf8() + "/personal").isEmpty());
    }

    void grabs()
    {
        // Draws each theme twice: a sheet opened with a new passage, and one showing the message
        // of a refused save.
        for (const bool dark : {false, true}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            const QString suffix = dark ? u"dark"_s : u"light"_s;
            auto *editor = open(u"a1"_s, Highlight {u"b2"_s, 1, u"三段"_s, QString()});
            grab(editor, u"personal-editor-"_s + suffix);
            editor->reject();
            auto *failing = open(u"a1"_s);
            FakeReadingService::Knob knob;
            knob.method = "PUT";
            knob.path = "/v1/articles/a1/personal";
            knob.status = 409;
            // Each round adds a knob of its own for its single save, so none is left over for the
            // next.
            knob.times = 1;
            m_service->addKnob(knob);
            click(failing, u"personal-save"_s);
            // The answer arrives later, so the picture has to wait until the message is there.
            QTRY_VERIFY(!failing->error().isEmpty());
            grab(failing, u"personal-editor-error-"_s + suffix);
            // A reject is ignored while a save runs; it closes the sheet here because the failed
            // save is over.
            failing->reject();
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }
};

// Widgets, focus and styles need a QApplication, which this macro creates before it runs the
// tests.
QTEST_MAIN(TestPersonalEditor)
#include "tst_personaleditor.moc"
