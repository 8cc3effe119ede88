// The keyboard stays where the user is: a control that greys out or goes by its own doing hands the
// focus on inside its page, and a page that is built again keeps its scroll position and the
// control that had the focus. Driven by keys, through the window.
#include "AppFixture.h"
#include "Assembly/DestinationLayer.h"
#include "Assembly/Pellory.h"
#include "Assembly/PelloryAssembly.h"
#include "Assembly/PelloryLayers.h"
#include "Detail/TopicDetail.h"
#include "Library/ServicePaths.h"
#include "Pages/CaptureSheet.h"
#include "Pages/RowList.h"
#include "Reader/ReaderWebView.h"
#include "TestArticle.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"
#include "WindowFocus.h"
#include "Window/PelloryState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int quoteCount = 24;

Article readyArticle(const QString &id, const QString &title)
{
    QStringList paragraphs;
    for (int i = 0; i < 3; ++i)
        paragraphs.append(u"第 %1 段：潮汐由月亮的引力而起。"_s.arg(i + 1));
    return TestArticle(id)
        .title(title)
        .author(u"林川"_s)
        .source(u"https://example.com/"_s + id)
        .knowledge(u"done"_s)
        .createdAt(u"2026-03-01T08:00:00Z"_s)
        .paragraphs(paragraphs);
}

Article failedArticle()
{
    Article failed = readyArticle(u"a3"_s, u"没能取回的一篇"_s);
    failed.status = ArticleStatus::Failed;
    failed.failure = u"页面需要登录才能查看"_s;
    failed.blocks.clear();
    return failed;
}

// A quote that the evidence page cannot find in its article: it shows "证据原文暂不可用" and
// "重试" without starting a web page.
Evidence missingQuote(int index)
{
    return Evidence {u"a1"_s, u"v1"_s, u"x"_s + QString::number(index), 0, u"第 %1 条引文，原文里没有。"_s.arg(index + 1)};
}

// A topic whose page is much taller than the window: a claim and two dozen quotes.
Topic longTopic()
{
    Topic topic;
    topic.id = u"t1"_s;
    topic.name = u"潮汐"_s;
    topic.kind = u"concept"_s;
    topic.claims = {Claim {std::nullopt, u"潮汐来自月亮。"_s, {missingQuote(0)}}};
    for (int i = 0; i < quoteCount; ++i)
        topic.evidence.append(missingQuote(i));
    return topic;
}

} // namespace

class TestWindowFocus : public QObject
{
    Q_OBJECT

    AppFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<ZarnelApp> &m_app = m_fixture.app;
    // Every widget that took the focus since the last clear, in order.
    QList<QPointer<QWidget>> m_focusPath;

    PelloryState &state() { return *m_app->pellory()->state(); }
    QWidget *page() { return m_app->pellory()->assembly()->layers()->destination()->page(); }

    QString focusName() { return WindowFocus::name(); }

    void press(QKeyCombination key)
    {
        QTest::keyClick(WindowFocus::focused(), key.key(), key.keyboardModifiers());
    }

    // What the window manager does: a window or sheet that closes gives the keyboard back to the
    // main window (the offscreen platform activates nothing by itself).
    void activateMainWindow()
    {
        if (!QApplication::activeWindow())
            m_app->window()->activateWindow();
        QTRY_VERIFY(m_app->window()->isActiveWindow());
    }

    // Presses Tab (or Shift+Tab) until the control of that name has the focus.
    bool tabTo(const QString &name, bool backwards = false)
    {
        for (int i = 0; i < 30 && focusName() != name; ++i)
            press(backwards ? QKeyCombination(Qt::SHIFT, Qt::Key_Backtab) : QKeyCombination(Qt::Key_Tab));
        return focusName() == name;
    }

    // The widgets that took the focus since the path was cleared and are not inside `page`.
    QStringList strays(const QWidget *page) const
    {
        QStringList result;
        for (const QPointer<QWidget> &widget : m_focusPath) {
            if (widget && widget->window() == page->window() && widget != page && !page->isAncestorOf(widget))
                result.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName());
        }
        return result;
    }

    TopicDetail *topicPage() { return qobject_cast<TopicDetail *>(page()); }

    // The topic page, scrolled to its end, with the keyboard on a quote near the bottom.
    QWidget *focusQuoteNearTheEnd()
    {
        state().push(Destination::topic(u"t1"_s));
        if (!QTest::qWaitFor([this] { return topicPage() && topicPage()->isVisible(); }))
            return nullptr;
        TopicDetail *topic = topicPage();
        QScrollBar *bar = topic->verticalScrollBar();
        if (!QTest::qWaitFor([bar] { return bar->maximum() > 600; }))
            return nullptr;
        bar->setValue(bar->maximum());
        auto *quote = topic->findChild<QWidget *>(u"evidence-a1-x20"_s);
        quote->setFocus(Qt::TabFocusReason);
        // On to the next quote and back by keys, as the keyboard moves there.
        press(Qt::Key_Tab);
        press(QKeyCombination(Qt::SHIFT, Qt::Key_Backtab));
        return QApplication::focusWidget() == quote ? quote : nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now)
                m_focusPath.append(now);
        });
    }

    void init()
    {
        Article second = readyArticle(u"a2"_s, u"第二篇"_s);
        second.createdAt = u"2026-02-01T08:00:00Z"_s;
        QVERIFY(m_fixture.start(Snapshot {1, {readyArticle(u"a1"_s, u"月亮与潮汐"_s), second, failedArticle()},
            {longTopic()}, {}}));
        QVERIFY(m_fixture.launch(u"test-token"_s));
        m_app->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
        QTRY_VERIFY(m_app->pellory()->findChild<QWidget *>(u"article-a1"_s));
        m_focusPath.clear();
    }

    void cleanup()
    {
        m_fixture.stop();
    }

    // "重试" pressed by keyboard greys out: the keyboard waits in the page (on the saved link) and
    // comes back to the button when the service refused; when it took the retry, the page shows
    // the link still being fetched and the keyboard stays in it, on the link.
    void retryOnTheStatusPage_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("after");
        QTest::newRow("refused") << true << u"retry"_s;
        QTest::newRow("taken") << false << u"capture-link"_s;
    }

    void retryOnTheStatusPage()
    {
        QFETCH(bool, refused);
        QFETCH(QString, after);
        state().push(Destination::article(u"a3"_s));
        QTRY_VERIFY(page() && page()->findChild<QWidget *>(u"retry"_s) && page()->findChild<QWidget *>(u"retry"_s)->isVisible());
        auto *retry = page()->findChild<QAbstractButton *>(u"retry"_s);
        retry->setFocus(Qt::TabFocusReason);
        FakeReadingService::Knob held;
        held.method = "POST";
        held.path = ServicePaths::captureRetry(u"a3"_s).toUtf8();
        held.hold = true;
        if (refused)
            held.status = 503;
        m_service->addKnob(held);
        m_focusPath.clear();

        press(Qt::Key_Return);
        QTRY_COMPARE(m_service->heldCount(), 1);
        QVERIFY(!retry->isEnabled());
        QCOMPARE(focusName(), u"capture-link"_s);
        if (refused) {
            WidgetGrabs::inBothAppearances([&](bool dark) {
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(*m_app->window(), u"focus-status-retrying"_s, dark));
            });
        }
        m_service->releaseAll();
        QTRY_COMPARE(focusName(), after);
        QVERIFY2(strays(page()).isEmpty(), qPrintable(strays(page()).join(u", "_s)));
    }

    // The evidence page's "重试" takes its own panel away while it looks again: the page keeps the
    // keyboard and hands it back to "重试" when the quote is still not found.
    void retryOnTheEvidencePage()
    {
        state().push(Destination::evidence(missingQuote(3)));
        QTRY_VERIFY(page() && page()->findChild<QWidget *>(u"retry-evidence"_s)
            && page()->findChild<QWidget *>(u"retry-evidence"_s)->isVisible());
        page()->findChild<QWidget *>(u"retry-evidence"_s)->setFocus(Qt::TabFocusReason);
        m_focusPath.clear();
        for (int attempt = 0; attempt < 2; ++attempt) {
            press(Qt::Key_Return);
            QTRY_COMPARE(focusName(), u"retry-evidence"_s);
            QVERIFY(page()->findChild<QWidget *>(u"retry-evidence"_s)->isVisible());
        }
        QVERIFY2(strays(page()).isEmpty(), qPrintable(strays(page()).join(u", "_s)));
    }

    // Archiving or trashing an article from its row's editor takes the row out of the list under
    // the sheet: when the sheet closes the keyboard is on the list again, at the next article.
    void archiveOrTrashFromTheRowsEditor_data()
    {
        QTest::addColumn<QString>("toggle");
        QTest::newRow("archive") << u"archive-toggle"_s;
        QTest::newRow("trash") << u"trash-toggle"_s;
    }

    void archiveOrTrashFromTheRowsEditor()
    {
        QFETCH(QString, toggle);
        state().select(Shelf::Library, CollectionFilter::active());
        RowList *list = nullptr;
        QTRY_VERIFY([&] {
            for (RowList *candidate : m_app->pellory()->findChildren<RowList *>())
                if (candidate->isVisible() && candidate->indexOf(u"a1"_s) >= 0)
                    list = candidate;
            return list != nullptr;
        }());
        QVERIFY(list->focusRow(u"a1"_s));
        QVERIFY(tabTo(u"organize-a1"_s));
        press(Qt::Key_Return);
        PersonalEditor *editor = nullptr;
        QTRY_VERIFY((editor = m_app->window()->findChild<PersonalEditor *>()) && editor->isActiveWindow());
        QVERIFY(tabTo(toggle));
        press(Qt::Key_Space);
        QVERIFY(tabTo(u"personal-save"_s, true));
        press(Qt::Key_Return);
        QTRY_VERIFY(!m_app->window()->findChild<PersonalEditor *>());
        activateMainWindow();
        QTRY_VERIFY(list->indexOf(u"a1"_s) < 0);
        QTRY_COMPARE(focusName(), u"article-a2"_s);
        QCOMPARE(QApplication::focusWidget(), list);
    }

    // A link saved from the capture sheet opened on 全部收藏 shows the home page with the receipt:
    // the keyboard goes back to the button that opened the sheet, or, when the sheet was opened
    // from a control of the page that went, to the toolbar's "收藏链接"; never to a control of the
    // new page. "保存到澜筑", greyed out while the link goes, leaves the keyboard in the sheet.
    // The window manager may leave the main window active under its sheet: the keyboard stays
    // where it is then until the sheet closes.
    void captureFromTheLibraryPage_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("windowStaysActive");
        QTest::newRow("toolbar button") << u"capture"_s << false;
        QTest::newRow("Ctrl+N in the search field") << u"article-search"_s << false;
        QTest::newRow("Ctrl+N, the window kept active") << u"article-search"_s << true;
    }

    void captureFromTheLibraryPage()
    {
        QFETCH(QString, opener);
        QFETCH(bool, windowStaysActive);
        state().select(Shelf::Library, CollectionFilter::active());
        QWidget *control = nullptr;
        QTRY_VERIFY((control = m_app->window()->findChild<QWidget *>(opener)) && control->isVisible());
        control->setFocus(Qt::TabFocusReason);
        press(opener == "capture"_L1 ? QKeyCombination(Qt::Key_Return) : QKeyCombination(Qt::CTRL, Qt::Key_N));
        CaptureSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_app->pellory()->findChild<CaptureSheet *>()) && sheet->isActiveWindow());
        QCOMPARE(focusName(), u"capture-url"_s);
        auto *input = QApplication::focusWidget();
        auto *submit = sheet->findChild<QWidget *>(u"capture-submit"_s);
        QTest::keyClicks(input, u"https://example.org/new"_s);
        FakeReadingService::Knob held;
        held.method = "POST";
        held.path = "/v1/captures";
        held.hold = true;
        m_service->addKnob(held);
        if (windowStaysActive) {
            m_app->window()->activateWindow();
            QTRY_VERIFY(m_app->window()->isActiveWindow());
            QTest::keyClick(submit, Qt::Key_Return);
        } else {
            QVERIFY(tabTo(u"capture-submit"_s));
            press(Qt::Key_Return);
            QTRY_VERIFY(!submit->isEnabled());
            QCOMPARE(QApplication::focusWidget(), input);
        }
        QTRY_COMPARE(m_service->heldCount(), 1);
        m_service->releaseAll();
        QTRY_VERIFY(!state().presentingCapture());
        QTRY_COMPARE(state().shelf(), Shelf::Home);
        activateMainWindow();
        QTRY_COMPARE(focusName(), u"capture"_s);
    }

    // A refresh that changes the topic builds its page again: the scroll stays and the keyboard
    // stays on the same quote, without passing through another part of the window.
    void refreshKeepsTheTopicPagesPlace()
    {
        QWidget *quote = focusQuoteNearTheEnd();
        QVERIFY(quote);
        TopicDetail *topic = topicPage();
        const int scroll = topic->verticalScrollBar()->value();
        const int builds = topic->builds();
        QVERIFY(scroll > 0);
        m_focusPath.clear();

        Topic changed = longTopic();
        changed.claims.first().text = u"潮汐来自月亮，也来自太阳。"_s;
        m_service->library().putTopic(changed);
        state().refresh();
        QTRY_COMPARE(topic->builds(), builds + 1);
        QCOMPARE(focusName(), u"evidence-a1-x20"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*m_app->window(), u"focus-topic-refreshed"_s, dark));
        });
        QVERIFY(QApplication::focusWidget() != quote);
        QCOMPARE(topic->verticalScrollBar()->value(), scroll);
        QVERIFY2(strays(topic).isEmpty(), qPrintable(strays(topic).join(u", "_s)));
    }

    // Back from a quote's evidence: the topic page comes back scrolled as it was, with the
    // keyboard on the quote that was opened.
    void backFromTheEvidenceKeepsTheTopicPagesPlace()
    {
        QVERIFY(focusQuoteNearTheEnd());
        const int scroll = topicPage()->verticalScrollBar()->value();
        press(Qt::Key_Return);
        QTRY_COMPARE(state().trail().size(), 2);
        QTRY_VERIFY(page() && page()->objectName() == "evidence-page"_L1 && page()->isVisible());
        press(Qt::Key_Escape);
        QTRY_COMPARE(state().trail().size(), 1);
        QTRY_VERIFY(topicPage() && topicPage()->isVisible());
        QTRY_COMPARE(focusName(), u"evidence-a1-x20"_s);
        QTRY_COMPARE(topicPage()->verticalScrollBar()->value(), scroll);
        // Still there once the page has settled.
        QCoreApplication::processEvents();
        QCOMPARE(topicPage()->verticalScrollBar()->value(), scroll);

        // Back to the topics list and in again: a new visit starts at the top.
        press(Qt::Key_Escape);
        QTRY_VERIFY(state().trail().isEmpty());
        state().push(Destination::topic(u"t1"_s));
        QTRY_VERIFY(topicPage() && topicPage()->isVisible());
        QCOMPARE(topicPage()->verticalScrollBar()->value(), 0);
    }
};

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWindowFocus test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowfocus.moc"
