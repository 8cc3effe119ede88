// The program as a screen reader meets it: run on a virtual X display with the desktop's
// accessibility bus in the test's D-Bus session, its window read back over AT-SPI and written out
// as a tree for people to look at.
#include "AppFixture.h"
#include "TestArticle.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// AT-SPI state bits (the desktop's enumeration of states).
constexpr int stateFocusable = 11;
constexpr int stateSelectable = 22;
constexpr int stateSelected = 23;
constexpr int stateShowing = 25;

const QString accessible = u"org.a11y.atspi.Accessible"_s;

// One object of the tree as read over the bus.
struct Node {
    QString service;
    QString path;
    QString role;
    QString name;
    QList<uint> states;
    int depth = 0;

    bool has(int state) const
    {
        const int word = state / 32;
        return word < states.size() && (states[word] & (1u << (state % 32)));
    }
};

class AtspiReader
{
public:
    explicit AtspiReader(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }

    QList<std::pair<QString, QDBusObjectPath>> children(const QString &service, const QString &path) const
    {
        QList<std::pair<QString, QDBusObjectPath>> result;
        const QDBusMessage reply = call(service, path, accessible, u"GetChildren"_s);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return result;
        const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            array.beginStructure();
            array >> childService >> childPath;
            array.endStructure();
            result.append({childService, childPath});
        }
        array.endArray();
        return result;
    }

    Node node(const QString &service, const QString &path, int depth) const
    {
        Node node;
        node.service = service;
        node.path = path;
        node.depth = depth;
        const QDBusMessage role = call(service, path, accessible, u"GetRoleName"_s);
        if (!role.arguments().isEmpty())
            node.role = role.arguments().first().toString();
        const QDBusMessage name = call(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
            {accessible, u"Name"_s});
        if (!name.arguments().isEmpty())
            node.name = name.arguments().first().value<QDBusVariant>().variant().toString();
        const QDBusMessage states = call(service, path, accessible, u"GetState"_s);
        if (!states.arguments().isEmpty()) {
            const QDBusArgument words = states.arguments().first().value<QDBusArgument>();
            words.beginArray();
            while (!words.atEnd()) {
                uint word = 0;
                words >> word;
                node.states.append(word);
            }
            words.endArray();
        }
        return node;
    }

    // The objects under (service, path), depth first, without those that are not showing.
    void walk(const QString &service, const QString &path, int depth, QList<Node> &into) const
    {
        if (depth > 40 || into.size() > 3000)
            return;
        const Node here = node(service, path, depth);
        if (depth > 0 && !here.has(stateShowing))
            return;
        into.append(here);
        for (const auto &[childService, childPath] : children(service, path))
            walk(childService, childPath.path(), depth + 1, into);
    }

    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
        const QVariantList &arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }

private:
    QDBusConnection m_bus;
};

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestAtspiWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_display;
    QProcess m_program;
    std::unique_ptr<FakeReadingService> m_service;
    std::optional<QDBusConnection> m_bus;
    // (object path, property) of every property change the program announced.
    QList<std::pair<QString, QString>> m_changes;

    // The program on a display of its own, reachable over the session's accessibility bus;
    // `token` empty: signed out.
    // The accessibility bus of the session, started by D-Bus on the first question (the bus
    // launcher of the desktop's accessibility packages) and gone with the session; empty without
    // one, or without Xvfb.
    static QString accessibilityBus()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || !QDBusConnection::sessionBus().isConnected())
            return {};
        const QDBusMessage answer = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s),
            QDBus::Block, 20000);
        return answer.arguments().isEmpty() ? QString() : answer.arguments().first().toString();
    }

    void launch(const QString &address, const QString &token)
    {
        m_bus = QDBusConnection::connectToBus(address, u"atspi"_s);
        QVERIFY(m_bus->isConnected());
        QVERIFY(m_home.isValid());
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);

        // Xvfb picks a free display and writes its number out.
        m_display.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
        QVERIFY(m_display.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_display.canReadLine(), 20000);
        const QString display = u":"_s + QString::fromLatin1(m_display.readLine().trimmed());

        QProcessEnvironment environment
            = AppFixture::programEnvironment(m_home, token.isEmpty() ? QString() : m_service->url());
        if (!token.isEmpty())
            environment.insert(u"READING_TOKEN"_s, token);
        environment.insert(u"DISPLAY"_s, display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // What a running screen reader switches on through the desktop's settings.
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(ZARNEL_BINARY), {});
        QVERIFY(m_program.waitForStarted());
    }

    // The program's showing objects, read again until an object of that role and name is there.
    QList<Node> treeWith(const QString &role, const QString &name)
    {
        const AtspiReader reader(*m_bus);
        QList<Node> tree;
        const auto read = [&] {
            tree.clear();
            for (const auto &[service, path] :
                reader.children(u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/accessible/root"_s))
                reader.walk(service, path.path(), 0, tree);
            return find(tree, role, name) != nullptr;
        };
        if (!QTest::qWaitFor(read, 30000))
            tree.clear();
        return tree;
    }

    static const Node *find(const QList<Node> &tree, const QString &role, const QString &name)
    {
        for (const Node &node : tree)
            if (node.role == role && node.name == name)
                return &node;
        return nullptr;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<FakeReadingService>(u"test-token"_s);
        QVERIFY(m_service->listen());
        const Article article = TestArticle(u"a1"_s)
                                    .title(u"潮汐与月亮"_s)
                                    .source(u"https://example.com/a1"_s)
                                    .knowledge(u"done"_s)
                                    .createdAt(u"2026-03-01T08:00:00Z"_s)
                                    .paragraphs({u"潮汐由月亮的引力而起。"_s});
        m_service->library().seed(Snapshot {1, {article}, {}, {}});
        m_changes.clear();
    }

    void cleanup()
    {
        stop(m_program);
        stop(m_display);
        m_bus.reset();
        QDBusConnection::disconnectFromBus(u"atspi"_s);
        m_service.reset();
    }

    // The signed-out home page: its window named by its title, the page and section titles as
    // headings, the sidebar's entries as tabs of which the shown one is selected, the settings link
    // a button, the brand left out, and a name on everything that takes the focus. The tree is
    // written out next to the test for people to read.
    void homePage()
    {
        const QString bus = accessibilityBus();
        if (bus.isEmpty())
            QSKIP("needs Xvfb and the accessibility bus in a D-Bus session");
        launch(bus, QString());
        if (QTest::currentTestFailed())
            return;
        const QList<Node> tree = treeWith(u"heading"_s, u"我的砚舍"_s);
        QVERIFY(!tree.isEmpty());

        QFile dump(QDir(QCoreApplication::applicationDirPath()).filePath(u"atspi-home.txt"_s));
        QVERIFY(dump.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const Node &node : tree) {
            QString line = QString(node.depth * 2, u' ') + node.role + u" \""_s + node.name + u'"';
            if (node.has(stateFocusable))
                line += u" focusable"_s;
            if (node.has(stateSelected))
                line += u" selected"_s;
            dump.write(line.toUtf8() + '\n');
        }
        dump.close();

        QVERIFY(find(tree, u"frame"_s, u"砚舍"_s));
        QVERIFY(find(tree, u"heading"_s, u"最近收藏"_s));
        const Node *home = find(tree, u"page tab"_s, u"砚舍"_s);
        QVERIFY(home);
        QVERIFY(home->has(stateSelectable) && home->has(stateSelected));
        const Node *library = find(tree, u"page tab"_s, u"全部收藏"_s);
        QVERIFY(library);
        QVERIFY(library->has(stateSelectable) && !library->has(stateSelected));
        QVERIFY(find(tree, u"push button"_s, u"设置"_s));
        for (const Node &node : tree) {
            QVERIFY2(node.name != u"澜筑 · Ostrel Vemmick"_s, "the brand is left out");
            if (node.has(stateFocusable) && node.depth > 0)
                QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(node.role));
        }
    }

    // A status line that changes is announced: its new name goes out as a property change of a
    // status bar, which is what a screen reader reads.
    void statusLineIsAnnounced()
    {
        const QString bus = accessibilityBus();
        if (bus.isEmpty())
            QSKIP("needs Xvfb and the accessibility bus in a D-Bus session");
        launch(bus, u"test-token"_s);
        if (QTest::currentTestFailed())
            return;
        // The library is there once its row's organise button is, named with the article.
        const QList<Node> tree = treeWith(u"push button"_s, u"整理与笔记：潮汐与月亮"_s);
        const Node *refresh = find(tree, u"push button"_s, u"刷新"_s);
        QVERIFY(refresh);

        // A screen reader asks for name changes; the program sends only what someone listens to.
        QVERIFY(m_bus->connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"PropertyChange"_s, this,
            SLOT(propertyChanged(QDBusMessage))));
        const AtspiReader reader(*m_bus);
        for (const QString &event : {u"Object:PropertyChange:AccessibleName"_s, u"object:property-change:accessible-name"_s})
            reader.call(u"org.a11y.atspi.Registry"_s, u"/org/a11y/atspi/registry"_s, u"org.a11y.atspi.Registry"_s,
                u"RegisterEvent"_s, {event, QStringList(), QString()});
        QTest::qWait(500);

        const QString failure = u"书库服务正在维护"_s;
        FakeReadingService::Knob knob;
        knob.method = "GET";
        knob.path = "/v1/sync";
        knob.status = 503;
        knob.body = QByteArray(R"({"error":"书库服务正在维护"})");
        m_service->addKnob(knob);
        reader.call(refresh->service, refresh->path, u"org.a11y.atspi.Action"_s, u"DoAction"_s, {0});
        const auto announced = [&] {
            for (const auto &[path, property] : std::as_const(m_changes)) {
                const Node changed = reader.node(refresh->service, path, 1);
                if (property == "accessible-name"_L1 && changed.role == "status bar"_L1 && changed.name == failure)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(announced(), 20000);
    }

    void propertyChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.isEmpty())
            return;
        m_changes.append({message.path(), arguments[0].toString()});
    }
};

QTEST_GUILESS_MAIN(TestAtspiWindow)
#include "tst_atspiwindow.moc"
