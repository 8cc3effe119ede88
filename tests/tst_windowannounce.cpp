// What a screen reader hears from the window: the events Qt sends to the desktop's accessibility
// bus, recorded in their place by an update handler while accessibility is switched on as a running
// screen reader does, on an X display of the test's own. Keys as the user presses them.
#include "AccessibleEvents.h"
#include "AppFixture.h"
#include "ArticleText.h"
#include "Assembly/Pellory.h"
#include "FakeSpeechBackend.h"
#include "Reader/ReaderWebView.h"
#include "Reader/Speech/NarrationBar.h"
#include "Reader/Speech/Narrator.h"
#include "TestArticle.h"
#include "Views/Article/CollectionChip.h"
#include "Views/Article/CollectionPicker.h"
#include "Views/Theme/Appearance.h"
#include "WindowFocus.h"
#include "Window/PelloryState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

Article article(const QString &id, const QString &title, const QString &folder)
{
    Article result = TestArticle(id)
                         .title(title)
                         .author(u"林川"_s)
                         .source(u"https://example.com/"_s + id)
                         .knowledge(u"done"_s)
                         .createdAt(u"2026-03-01T08:00:00Z"_s)
                         .paragraphs({u"潮汐由月亮的引力而起，一日两次。"_s, u"海边的人据此安排出海。"_s});
    if (!folder.isEmpty())
        result.personal = Personal {1, folder};
    return result;
}

Topic tides()
{
    Topic topic;
    topic.id = u"t1"_s;
    topic.name = u"潮汐"_s;
    topic.kind = u"concept"_s;
    const Evidence quote {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"潮汐由月亮的引力而起"_s};
    topic.claims = {Claim {std::nullopt, u"潮汐来自月亮。"_s, {quote}}};
    topic.evidence = {quote};
    return topic;
}

// Types text the way an input method commits it, as Chinese text arrives.
void type(QWidget *widget, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// Markup or character references where plain words belong.
const QRegularExpression markup(u"<[a-zA-Z/!]|&(lt|gt|amp|quot|nbsp|#[0-9]+);"_s);

} // namespace

class TestWindowAnnounce : public QObject
{
    Q_OBJECT

    AppFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<ZarnelApp> &m_app = m_fixture.app;
    std::unique_ptr<AccessibleEvents> m_events;

    PelloryState &state() { return *m_app->pellory()->state(); }

    QWidget *named(const QString &name)
    {
        QWidget *found = nullptr;
        for (QWidget *widget : m_app->window()->findChildren<QWidget *>(name))
            if (widget->isVisible())
                found = widget;
        return found;
    }

    void press(QKeyCombination key)
    {
        QTest::keyClick(WindowFocus::focused(), key.key(), key.keyboardModifiers());
    }

    QStringList announced(const QString &objectName) const
    {
        QStringList names;
        for (const AccessibleEvents::Event &event : m_events->announcements())
            if (event.objectName == objectName)
                names.append(event.name);
        return names;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!AccessibleEvents::switchOn())
            QSKIP("needs an X display and the accessibility bus in a D-Bus session");
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        Article failed = article(u"a3"_s, u"没能取回的一篇"_s, QString());
        failed.status = ArticleStatus::Failed;
        failed.failure = u"页面需要登录才能查看"_s;
        failed.blocks.clear();
        QVERIFY(m_fixture.start(Snapshot {1,
            {article(u"a1"_s, u"月亮与潮汐"_s, u"R&D"_s), article(u"a2"_s, u"读书的方法"_s, u"Caf\u00e9"_s), failed},
            {tides()}, {}}));
        QVERIFY(m_fixture.launch(u"test-token"_s));
        m_app->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
        QTRY_VERIFY(named(u"article-a1"_s) || m_app->pellory()->findChild<QWidget *>(u"article-a1"_s));
        m_events = std::make_unique<AccessibleEvents>();
    }

    void cleanup()
    {
        m_events.reset();
        m_fixture.stop();
    }

    // Choosing a sidebar entry tells of the selection: the chosen entry selected, the one before
    // not, and no "checked" change of either (a tab is never checked).
    void sidebarSendsTheSelection_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::newRow("全部收藏 by Return") << u"nav-library"_s << int(Qt::Key_Return);
        QTest::newRow("知识 by Space") << u"nav-topics"_s << int(Qt::Key_Space);
        QTest::newRow("a folder by Enter") << u"nav-folder-R&D"_s << int(Qt::Key_Enter);
        QTest::newRow("回收站 by Return") << u"nav-trash"_s << int(Qt::Key_Return);
    }

    void sidebarSendsTheSelection()
    {
        QFETCH(QString, entry);
        QFETCH(int, key);
        QWidget *button = named(entry);
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        m_events->clear();
        QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QTRY_VERIFY(state().shelf() != Shelf::Home);

        const QList<AccessibleEvents::Event> added = m_events->of(QAccessible::SelectionAdd);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().objectName, entry);
        QVERIFY(added.first().state.selectable && added.first().state.selected);
        const QList<AccessibleEvents::Event> removed = m_events->of(QAccessible::SelectionRemove);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().objectName, u"nav-home"_s);
        QVERIFY(removed.first().state.selectable && !removed.first().state.selected);
        for (const AccessibleEvents::Event &event : m_events->of(QAccessible::StateChanged))
            QVERIFY2(!(event.objectName.startsWith(u"nav-"_s) && event.changed.checked), qPrintable(event.objectName));
        // The entry keeps the keyboard.
        QCOMPARE(WindowFocus::name(), entry);
    }

    // A status line is read out when it has news: refreshes that change nothing say nothing, the
    // hidden line of queued captures among them; a failure is read once, not at every refresh that
    // fails the same way.
    void statusLinesAnnounceOnlyNews()
    {
        for (int i = 0; i < 3; ++i)
            TaskWaiter::wait(m_app->store()->refresh());
        QCOMPARE(m_events->announcements().size(), 0);

        FakeReadingService::Knob knob;
        knob.method = "GET";
        knob.path = "/v1/sync";
        knob.status = 503;
        knob.body = QByteArray(R"({"error":"书库服务正在维护"})");
        m_service->addKnob(knob);
        for (int i = 0; i < 3; ++i)
            TaskWaiter::wait(m_app->store()->refresh());
        QCOMPARE(announced(u"library-status"_s), QStringList {u"书库服务正在维护"_s});
        for (const AccessibleEvents::Event &event : m_events->announcements())
            QVERIFY2(event.visible, qPrintable(event.objectName));
        QVERIFY(announced(u"queued-captures"_s).isEmpty());
    }

    // The search's count is a status line, read when a search ends, also when a later search finds
    // as many.
    void searchCountIsAnnounced()
    {
        state().select(Shelf::Library, CollectionFilter::active());
        QWidget *search = nullptr;
        QTRY_VERIFY((search = named(u"article-search"_s)));
        search->setFocus(Qt::TabFocusReason);
        m_events->clear();
        type(search, u"潮汐"_s);
        QTRY_COMPARE(announced(u"search-count"_s).filter(u"找到"_s).size(), 1);
        const QString count = announced(u"search-count"_s).filter(u"找到"_s).first();
        QVERIFY2(count.endsWith(u" 条结果"_s), qPrintable(count));
        // The same search again finds as many: the count is read again.
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(search, Qt::Key_Backspace);
        QTRY_VERIFY(!named(u"search-count"_s));
        type(search, u"潮汐"_s);
        QTRY_COMPARE(announced(u"search-count"_s).filter(u"找到"_s), (QStringList {count, count}));
        for (const AccessibleEvents::Event &event : m_events->announcements())
            if (!event.name.isEmpty())
                QVERIFY2(event.visible, qPrintable(event.objectName + u" "_s + event.name));
    }

    // What the read-aloud engine says under the bar is a status line, read as it comes.
    void narrationNoticeIsAnnounced()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *bar = new NarrationBar(articleOf({textBlock(u"  \n "_s)}),
            std::make_unique<FakeSpeechBackend>(
                QList<SpeechVoice> {FakeSpeechBackend::voice(u"f"_s, u"zh-CN"_s, SpeechVoice::Gender::Female)}),
            &host);
        layout->addWidget(bar);
        host.resize(560, 160);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        auto *toggle = bar->findChild<QPushButton *>(u"narration-toggle"_s);
        toggle->setFocus(Qt::TabFocusReason);
        m_events->clear();
        QTest::keyClick(toggle, Qt::Key_Return);
        QCOMPARE(announced(u"narration-notice"_s), QStringList {Narrator::noTextNotice.toString()});
        QVERIFY(m_events->announcements().first().visible);
    }

    // Nothing a screen reader is told carries markup: names and descriptions are plain words, also
    // where a tool tip is written as rich text to show a name as it is.
    void noMarkupInAccessibleTexts_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"home", "library", "status", "topic"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }

    void noMarkupInAccessibleTexts()
    {
        QFETCH(QString, page);
        if (page == "library"_L1)
            state().select(Shelf::Library, CollectionFilter::active());
        else if (page == "status"_L1)
            state().push(Destination::article(u"a3"_s));
        else if (page == "topic"_L1)
            state().push(Destination::topic(u"t1"_s));
        QTRY_VERIFY(page == "home"_L1 || page == "library"_L1 ? named(u"article-folder"_s) != nullptr
                                                                : !state().trail().isEmpty());
        QCoreApplication::processEvents();
        int read = 0;
        for (QWidget *widget : m_app->window()->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(widget);
            if (!shown)
                continue;
            ++read;
            for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
                const QString text = shown->text(kind);
                QVERIFY2(!markup.match(text).hasMatch(), qPrintable(widget->objectName() + u": "_s + text));
            }
        }
        QVERIFY(read > 10);
        // The folder button is named by the folder, as written, and says no more.
        if (QWidget *folder = named(u"article-folder"_s)) {
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(folder);
            QVERIFY(shown->text(QAccessible::Name) == u"R&D"_s || shown->text(QAccessible::Name) == u"Caf\u00e9"_s);
            QCOMPARE(shown->text(QAccessible::Description), QString());
        }
    }

    // Choosing a collection chip tells of the selection as the sidebar does: the chosen chip
    // selected, the one before not, and no state change of a check box.
    void collectionChipsSendTheSelection()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *picker = new CollectionPicker(m_app->store(), &host);
        layout->addWidget(picker);
        host.resize(700, 120);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        auto *active = picker->findChild<CollectionChip *>(u"collection-active"_s);
        auto *rd = picker->findChild<CollectionChip *>(u"collection-folder-R&D"_s);
        QVERIFY(active && rd);
        QCOMPARE(QAccessible::queryAccessibleInterface(rd)->role(), QAccessible::ListItem);

        m_events->clear();
        rd->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rd, Qt::Key_Space);
        QCOMPARE(picker->filter(), CollectionFilter::folder(u"R&D"_s));
        const QList<AccessibleEvents::Event> added = m_events->of(QAccessible::SelectionAdd);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().objectName, rd->objectName());
        QVERIFY(added.first().state.selected);
        const QList<AccessibleEvents::Event> removed = m_events->of(QAccessible::SelectionRemove);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().objectName, active->objectName());
        QVERIFY(!removed.first().state.selected);
        for (const AccessibleEvents::Event &event : m_events->of(QAccessible::StateChanged))
            QVERIFY2(!event.changed.checked, qPrintable(event.objectName));
    }

    // The "更多操作" menu of a reading page shows its items' help texts.
    void moreMenuShowsItsHelpTexts()
    {
        state().push(Destination::evidence(Evidence {u"a1"_s, u"v1"_s, u"none"_s, 0, u"没有的引文"_s}));
        QToolButton *more = nullptr;
        QTRY_VERIFY((more = qobject_cast<QToolButton *>(named(u"reader-options"_s))));
        QMenu *menu = more->menu();
        QVERIFY(menu->toolTipsVisible());
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
        QTRY_VERIFY(menu->isVisible());
        QAction *refresh = menu->findChild<QAction *>(u"refresh"_s);
        QVERIFY(refresh);
        const QPoint at = menu->actionGeometry(refresh).center();
        QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
        QApplication::sendEvent(menu, &help);
        QTRY_COMPARE(QToolTip::text(), u"刷新书库"_s);
        menu->close();
    }
};

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWindowAnnounce test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowannounce.moc"
