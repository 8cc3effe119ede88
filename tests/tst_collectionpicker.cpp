/*
 * Drives the row of collection chips with real clicks, keys and store changes, and checks the
 * chips shown, the one selected, the filter held and the number of filterChanged signals. Each
 * test gets a guest library from `init`, refiles sample articles through `organise`, and builds
 * its row with `picker`. Chips are found by object name, a fixed one as collection-archived, a
 * folder's as collection-folder- plus the folder name. The row works on a plain pointer to the
 * store, so the store has to outlive it.
 */
#include "FakeCredentialStore.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Views/Article/CollectionChip.h"
#include "Views/Article/CollectionPicker.h"
#include "WidgetGrabs.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CollectionFilter)

// The collection chips over the sample library, changed through the store as the notes editor
// changes it.
class TestCollectionPicker : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // Refers to the fixture's own pointer: assigning to it replaces the store that the fixture
    // holds. It must be declared after m_fixture, which it is bound to.
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    // Starts from the article's present personal layer, so notes and highlights are kept and only
    // the folder and the two flags change. Both flags default to false, so a call that leaves them
    // out also takes the article out of the archive and the trash. The save is waited for, which
    // lets callers check the row right after.
    void organise(const QString &id, const QString &folder, bool archived = false, bool trashed = false)
    {
        const std::optional<Article> article = m_store->canonicalArticle(id);
        QVERIFY(article);
        Personal personal = article->personal.value_or(Personal());
        personal.folder = folder;
        personal.archived = archived;
        personal.trashed = trashed;
        TaskWaiter::wait(m_store->savePersonal(personal, *article, m_store->epoch()));
    }

    // The chips' names from left to right.
    static QStringList chips(CollectionPicker &picker)
    {
        // findChildren follows the object tree, not the screen, hence the sort. x() is relative to
        // the parent, so the order is right for chips that share one.
        QList<CollectionChip *> found = picker.findChildren<CollectionChip *>();
        std::sort(found.begin(), found.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        QStringList names;
        for (CollectionChip *chip : found)
            names.append(chip->objectName());
        return names;
    }

    // Collects every selected chip instead of stopping at the first, so comparing with a list of
    // one name also proves that no other chip is selected.
    static QStringList selected(CollectionPicker &picker)
    {
        QStringList names;
        for (CollectionChip *chip : picker.findChildren<CollectionChip *>()) {
            if (chip->isSelected())
                names.append(chip->objectName());
        }
        return names;
    }

    // Null when there is no such chip, which the tests use to show that a folder's chip is gone.
    static CollectionChip *chip(CollectionPicker &picker, const QString &name)
    {
        return picker.findChild<CollectionChip *>(name);
    }

    // The filter is set before the caller can attach a spy, so this first setting is never
    // counted. Pass false for `show` to attach the spy before the first show. The row returned is
    // destroyed at the end of the test, before `cleanup` stops the fixture.
    std::unique_ptr<CollectionPicker> picker(const CollectionFilter &filter, bool show = true)
    {
        auto result = std::make_unique<CollectionPicker>(m_store.get());
        result->setFilter(filter);
        result->resize(720, result->sizeHint().height());
        if (show)
            result->show();
        return result;
    }

private slots:
    void initTestCase()
    {
        // Must come before a store is made: it points QStandardPaths at test locations, away from
        // the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        m_store = m_fixture.offlineStore();
        // The sample articles that `organise` looks up by id belong to the guest library, so this
        // has to precede it.
        m_store->startGuest();
        QVERIFY(m_store->isGuest());
    }

    void cleanup() { m_fixture.stop(); }

    void fixedChipsWithoutFolders()
    {
        // A second folder: the guest library of `init` stays in the first.
        m_store = m_fixture.offlineStore(u"bare"_s);
        // This store is never started as a guest, so it has no articles and therefore no folders;
        // only the fixed chips remain.
        QVERIFY(m_store->articles().isEmpty());
        auto row = picker(CollectionFilter::active());
        QCOMPARE(row->objectName(), u"collection-filter"_s);
        QCOMPARE(chips(*row),
            (QStringList {u"collection-active"_s, u"collection-notes"_s, u"collection-archived"_s, u"collection-trash"_s}));
        QCOMPARE(selected(*row), QStringList {u"collection-active"_s});
        QCOMPARE(chip(*row, u"collection-notes"_s)->text(), u"划线与笔记"_s);
        QVERIFY(chip(*row, u"collection-active"_s)->height() >= 44);
    }

    void chipCases()
    {
        // Archived-only, trashed-only and a folder named like a fixed collection.
        organise(u"sample-git"_s, u"旧文"_s, true);
        organise(u"sample-street-trees"_s, u"废弃"_s, false, true);
        organise(u"sample-sushi"_s, u"已归档"_s);
        auto row = picker(CollectionFilter::active());
        // Fixed chips come first, then folders by code point: 学 U+5B66, 已 U+5DF2, 旧 U+65E7, 生
        // U+751F. The archived article's folder has a chip, while 废弃, used only in the trash, has
        // none.
        QCOMPARE(chips(*row),
            (QStringList {u"collection-active"_s, u"collection-notes"_s, u"collection-archived"_s, u"collection-trash"_s,
                u"collection-folder-学习方法"_s, u"collection-folder-已归档"_s, u"collection-folder-旧文"_s,
                u"collection-folder-生活"_s}));
        CollectionChip *archived = chip(*row, u"collection-archived"_s);
        CollectionChip *named = chip(*row, u"collection-folder-已归档"_s);
        // Both chips read the same, so only the kind of their value and their object name tell
        // them apart.
        QCOMPARE(named->text(), archived->text());
        QCOMPARE(named->value().kind(), CollectionFilter::Kind::Folder);
        // A folder chip is wider by its folder symbol.
        QVERIFY(named->width() > archived->width());

        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        QTest::mouseClick(named, Qt::LeftButton);
        QCOMPARE(row->filter(), CollectionFilter::folder(u"已归档"_s));
        QCOMPARE(selected(*row), QStringList {u"collection-folder-已归档"_s});
        QTest::mouseClick(archived, Qt::LeftButton);
        QCOMPARE(row->filter(), CollectionFilter::archived());
        QCOMPARE(selected(*row), QStringList {u"collection-archived"_s});
        // One signal for each of the two clicks; a second signal for the same choice would show
        // here.
        QCOMPARE(changed.size(), 2);
    }

    void clickAnywhereInTheFrame()
    {
        auto row = picker(CollectionFilter::active());
        CollectionChip *trash = chip(*row, u"collection-trash"_s);
        // The capsule is shorter than its 44-point frame; the frame's top edge still clicks.
        QTest::mouseClick(trash, Qt::LeftButton, {}, QPoint(2, 1));
        QCOMPARE(row->filter(), CollectionFilter::trash());
    }

    // A chip does not toggle: clicking the selected one neither clears it nor signals, and setting
    // the same filter from code is just as quiet.
    void clickingTheSelectedChipEmitsNothing()
    {
        auto row = picker(CollectionFilter::notes());
        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        QTest::mouseClick(chip(*row, u"collection-notes"_s), Qt::LeftButton);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(selected(*row), QStringList {u"collection-notes"_s});
        row->setFilter(CollectionFilter::notes());
        QCOMPARE(changed.size(), 0);
    }

    void trashingTheLastArticleOfTheSelectedFolder()
    {
        auto row = picker(CollectionFilter::folder(u"生活"_s));
        QCOMPARE(selected(*row), QStringList {u"collection-folder-生活"_s});
        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        // Trashing the article takes the last use of the folder away, so its chip goes. The
        // visible row must then fall back to the active collection and say so exactly once.
        organise(u"sample-pour-over"_s, u"生活"_s, false, true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(row->filter(), CollectionFilter::active());
        QCOMPARE(selected(*row), QStringList {u"collection-active"_s});
        QVERIFY(!chip(*row, u"collection-folder-生活"_s));
    }

    // A folder named "R&D" shows as written and binds no Alt+D; a folder written in another normal
    // form than its chip's selects that chip; to assistive technology a chip is a selectable item
    // of a list, never a checked box.
    void chipsAsWrittenAndAsMeant()
    {
        organise(u"sample-git"_s, u"R&D"_s);
        organise(u"sample-pour-over"_s, u"Caf\u00e9"_s);
        auto row = picker(CollectionFilter::active());
        row->activateWindow();
        // Qt shortcuts act only in an active window. Without this wait the Alt+D check below could
        // pass merely because the key reached nothing.
        QVERIFY(QTest::qWaitForWindowActive(row.get()));
        CollectionChip *rd = chip(*row, u"collection-folder-R&D"_s);
        QVERIFY(rd);
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(rd);
        QCOMPARE(shown->role(), QAccessible::ListItem);
        QCOMPARE(shown->parent()->role(), QAccessible::List);
        QCOMPARE(shown->text(QAccessible::Name), u"R&D"_s);
        QVERIFY(shown->state().selectable && !shown->state().selected);
        QVERIFY(!shown->state().checkable && !shown->state().checked);
        QVERIFY(QAccessible::queryAccessibleInterface(chip(*row, u"collection-active"_s))->state().selected);

        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        // In a Qt button text an ampersand marks the next letter as a shortcut, so an unescaped
        // R&D would answer to Alt+D and change the filter.
        QTest::keyClick(row.get(), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(changed.size(), 0);
        // The keyboard route to the same choice: Return on a focused chip selects it.
        rd->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rd, Qt::Key_Return);
        QCOMPARE(row->filter(), CollectionFilter::folder(u"R&D"_s));
        QCOMPARE(selected(*row), QStringList {u"collection-folder-R&D"_s});

        // The folder was saved with a single é, while this filter spells it as e plus an accent.
        // The chip keeps the name as saved and is still selected.
        row->setFilter(CollectionFilter::folder(u"Cafe\u0301"_s));
        QCOMPARE(selected(*row), QStringList {u"collection-folder-Caf\u00e9"_s});
    }

    void renamingAnotherFolderChangesNothing()
    {
        auto row = picker(CollectionFilter::folder(u"学习方法"_s));
        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        // Moves the article from 生活 to 咖啡: one chip goes and another comes, but the selected
        // folder is still in the list, so the choice stays and nothing is signalled.
        organise(u"sample-pour-over"_s, u"咖啡"_s);
        QVERIFY(chip(*row, u"collection-folder-咖啡"_s));
        QVERIFY(!chip(*row, u"collection-folder-生活"_s));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(row->filter(), CollectionFilter::folder(u"学习方法"_s));
        QCOMPARE(selected(*row), QStringList {u"collection-folder-学习方法"_s});
    }

    void firstShowWithAnUnknownFolder()
    {
        // Left hidden so that the spy is in place before the first show, which must keep the
        // unknown folder, select no chip and emit nothing.
        auto row = picker(CollectionFilter::folder(u"不存在"_s), false);
        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        row->show();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(row->filter(), CollectionFilter::folder(u"不存在"_s));
        QVERIFY(selected(*row).isEmpty());
        // Until the folder list next changes.
        organise(u"sample-git"_s, u"新的"_s);
        QCOMPARE(row->filter(), CollectionFilter::active());
        QCOMPARE(changed.size(), 1);
    }

    // The counterpart of trashing the last article while the row is visible. Hidden, the row still
    // drops the chip but keeps its filter, and showing it again does not replace the filter
    // either, so no chip is selected.
    void changesWhileHiddenLeaveTheChoice()
    {
        auto row = picker(CollectionFilter::folder(u"生活"_s));
        row->hide();
        QSignalSpy changed(row.get(), &CollectionPicker::filterChanged);
        organise(u"sample-pour-over"_s, u"生活"_s, false, true);
        QVERIFY(!chip(*row, u"collection-folder-生活"_s));
        row->show();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(row->filter(), CollectionFilter::folder(u"生活"_s));
        QVERIFY(selected(*row).isEmpty());
    }

    void grabs()
    {
        // An ampersand and a space in the name put the text as written into the picture.
        organise(u"sample-git"_s, u"R&D 资料"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QWidget page;
            page.setAutoFillBackground(true);
            auto *layout = new QVBoxLayout(&page);
            // Owned by the page through its parent, so it goes with the page at the end of each
            // appearance's run.
            auto *row = new CollectionPicker(m_store.get(), &page);
            row->setFilter(CollectionFilter::folder(u"学习方法"_s));
            layout->addWidget(row);
            page.resize(row->sizeHint().width() + 24, row->sizeHint().height() + 24);
            page.show();
            QVERIFY(WidgetGrabs::save(page, u"collection-picker"_s, dark));
        });
    }
};

// Widgets need a QApplication, which this macro creates when QtWidgets is in use.
QTEST_MAIN(TestCollectionPicker)
#include "tst_collectionpicker.moc"
