/*
 * Runs SharedLink::receive over lists of fake items and checks the link it gives, the loads it
 * asked for in their order, and that no two of them overlapped. A row of receive_data describes
 * attachments by their answer per type; receive() turns them into LoggingAttachment objects that
 * write to one shared LoadLog. It then waits for the task and compares link and log with the row.
 */
#include "Share/SharedAttachment.h"
#include "Share/SharedItem.h"
#include "Share/SharedLink.h"
#include "TaskWaiter.h"

#include <QCoro/QCoroTimer>

#include <QStringEncoder>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// What a fake attachment gives for one type.
struct Answer {
    // Data gives the bytes cut to the limit, Nothing gives no value, and Failure throws out of the
    // awaited load.
    enum class Kind { Data, Nothing, Failure };
    Kind kind = Kind::Data;
    QByteArray data;
};

Answer data(const QByteArray &bytes)
{
    return {Answer::Kind::Data, bytes};
}

// Ends in the overload for bytes, which stores them untouched; that one also serves rows whose
// bytes are not UTF-8.
Answer data(const QString &text)
{
    return data(text.toUtf8());
}

// Not the same as std::nullopt in a FakeAttachment: here the type is offered and its load is
// logged, but the load gives no value.
const Answer nothing {Answer::Kind::Nothing, {}};
const Answer failure {Answer::Kind::Failure, {}};

struct FakeAttachment {
    QString name;
    // Without a value the type is not offered, so a correct receiver never loads it.
    std::optional<Answer> url;
    std::optional<Answer> text;
};

struct FakeItem {
    FakeItem(QList<FakeAttachment> attachments = {}, std::optional<QString> contentText = std::nullopt)
        : attachments(std::move(attachments))
        , contentText(std::move(contentText))
    {
    }
    QList<FakeAttachment> attachments;
    std::optional<QString> contentText;
};

using Items = QList<FakeItem>;

// Every load as "<name>:<type>@<limit>", and how many ran at once at most.
struct LoadLog {
    QStringList loads;
    int running = 0;
    int mostAtOnce = 0;
};

// An attachment that answers as told after a real suspension, and logs each load.
class LoggingAttachment : public SharedAttachment
{
public:
    // One log is shared by the attachments of all items in a row, so it shows the order across
    // items too.
    LoggingAttachment(FakeAttachment fake, std::shared_ptr<LoadLog> log)
        : m_fake(std::move(fake))
        , m_log(std::move(log))
    {
    }

    bool offers(Type type) const override { return answer(type).has_value(); }

    QCoro::Task<std::optional<QByteArray>> load(Type type, qsizetype limit) override
    {
        // Held in the coroutine's frame across the suspension. The attachment must still outlive
        // the load, since answer() reads m_fake afterwards.
        const std::shared_ptr<LoadLog> log = m_log;
        log->loads.append(u"%1:%2@%3"_s.arg(m_fake.name, type == Type::Url ? u"url"_s : u"text"_s).arg(limit));
        ++log->running;
        log->mostAtOnce = std::max(log->mostAtOnce, log->running);
        const auto pause = std::chrono::milliseconds(2);
        // A real suspension while the load is counted as running: a caller that started a second
        // load without awaiting the first would bring the count to 2. If load() finished within
        // the call, an overlap could not show.
        co_await QCoro::sleepFor(pause);
        // Counted down before the throw below, so a failing load does not leave the count too
        // high.
        --log->running;

        const std::optional<Answer> given = answer(type);
        if (!given || given->kind == Answer::Kind::Nothing)
            co_return std::nullopt;
        if (given->kind == Answer::Kind::Failure)
            throw std::runtime_error("unreadable attachment");
        // Cut as the caller asked, so a text over the limit arrives with exactly `limit` bytes.
        co_return given->data.left(limit);
    }

private:
    std::optional<Answer> answer(Type type) const { return type == Type::Url ? m_fake.url : m_fake.text; }

    FakeAttachment m_fake;
    std::shared_ptr<LoadLog> m_log;
};

// A text of exactly `bytes` bytes of UTF-8 that starts with a link.
QByteArray textOfBytes(qsizetype bytes)
{
    // The space ends the link, so the filling is not part of it. These are 26 bytes: for 100
    // bytes, 74 times x follows. `bytes` must not be less than 26.
    QByteArray text = "https://edge.example/page ";
    text.append(QByteArray(bytes - text.size(), 'x'));
    return text;
}

} // namespace

// Lets QTest keep Items in a table column; it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Items)

// SharedLink::receive over fake attachments: the order of the two passes, one load at a time, the
// size limit, failing loads and the items' own texts.
class TestShareReceive : public QObject
{
    Q_OBJECT

private slots:
    void receive_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<QString>("expected"); // empty: no link
        QTest::addColumn<QStringList>("loads"); // as "<name>:<type>", each asked for `limit` bytes

        // The ftp link of b is refused and c gives the result, so the text of a is never loaded
        // although a comes first.
        QTest::newRow("every URL before any text")
            << Items {{{{u"a"_s, std::nullopt, data(u"见 https://text.example/a"_s)}}},
                   {{{u"b"_s, data(u"ftp://files.example/b"_s), std::nullopt},
                       {u"c"_s, data(u"https://url.example/c"_s), std::nullopt}}}}
            << u"https://url.example/c"_s << QStringList {u"b:url"_s, u"c:url"_s};
        // Neither URL load gives a web link, so the second pass goes back to a for its text.
        QTest::newRow("both types: URL in the first pass, text in the second")
            << Items {{{{u"a"_s, data(u"mailto:reader@example.org"_s), data(u"https://a.example/text"_s)},
                   {u"b"_s, data(u"no link here"_s), std::nullopt}}}}
            << u"https://a.example/text"_s << QStringList {u"a:url"_s, u"b:url"_s, u"a:text"_s};
        // A link with a user name before the host is refused like the ftp one. In the text, the
        // full-width bracket ends the link.
        QTest::newRow("rejected URLs, then a text with Chinese punctuation")
            << Items {{{{u"a"_s, data(u"ftp://files.example/x"_s), std::nullopt}}},
                   {{{u"b"_s, data(u"https://reader@user.example/x"_s), std::nullopt}}},
                   {{{u"c"_s, std::nullopt, data(u"请看（https://c.example/path）。，谢谢"_s)}}}}
            << u"https://c.example/path"_s << QStringList {u"a:url"_s, u"b:url"_s, u"c:text"_s};
        QTest::newRow("131072 bytes are read")
            << Items {{{{u"a"_s, std::nullopt, data(textOfBytes(SharedLink::maximumAttachmentBytes))}}}}
            << u"https://edge.example/page"_s << QStringList {u"a:text"_s};
        QTest::newRow("131073 bytes are not used")
            << Items {{{{u"a"_s, std::nullopt, data(textOfBytes(SharedLink::maximumAttachmentBytes + 1))}}}}
            << QString() << QStringList {u"a:text"_s};
        // 1 << 20 is 1048576 bytes, but the fake returns just the limit. That is one byte over the
        // maximum, which is enough to tell that the text is too large.
        QTest::newRow("a megabyte is asked for 131073 bytes only and not used")
            << Items {{{{u"a"_s, std::nullopt, data(textOfBytes(1 << 20))}}}}
            << QString() << QStringList {u"a:text"_s};
        // Both loads of a throw, and receive still goes on to b and c; failed loads appear in the
        // log as well.
        QTest::newRow("a failing load counts as none")
            << Items {{{{u"a"_s, failure, failure}, {u"b"_s, nothing, std::nullopt},
                   {u"c"_s, std::nullopt, data(u"https://c.example/"_s)}}}}
            << u"https://c.example/"_s << QStringList {u"a:url"_s, u"b:url"_s, u"a:text"_s, u"c:text"_s};
        QTest::newRow("a URL in bytes that are no UTF-8 text")
            << Items {{{{u"a"_s, data(QByteArray("https://bytes.example/\xff")), std::nullopt}}}}
            << u"https://bytes.example/%FF"_s << QStringList {u"a:url"_s};
        QTest::newRow("a text in UTF-16 with its byte-order mark")
            << Items {{{{u"a"_s, std::nullopt,
                   data(QByteArray(QStringEncoder(QStringConverter::Utf16BE, QStringEncoder::Flag::WriteBom)
                           .encode(u"看看：https://wide.example/文章。"_s)))}}}}
            << u"https://wide.example/%E6%96%87%E7%AB%A0"_s << QStringList {u"a:text"_s};
        // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, FF FE, so a reader
        // that tries UTF-16 first would misread this text.
        QTest::newRow("a text in UTF-32 with its byte-order mark")
            << Items {{{{u"a"_s, std::nullopt,
                   data(QByteArray(QStringEncoder(QStringConverter::Utf32LE, QStringEncoder::Flag::WriteBom)
                           .encode(u"https://widest.example/"_s)))}}}}
            << u"https://widest.example/"_s << QStringList {u"a:text"_s};
        QTest::newRow("an attachment's link wins over the items' texts")
            << Items {{{{u"a"_s, std::nullopt, data(u"https://attached.example/"_s)}}, u"https://content.example/"_s}}
            << u"https://attached.example/"_s << QStringList {u"a:text"_s};
        // The items' texts are tried in list order: the first has no link, the second gives one,
        // and the third is not needed.
        QTest::newRow("the items' texts when no attachment gives a link")
            << Items {{{{u"a"_s, data(u"ftp://files.example/"_s), data(u"无链接"_s)}}},
                   {{}, u"第一条没有链接"_s},
                   {{}, u"第二条：https://content.example/2。"_s},
                   {{}, u"https://content.example/3"_s}}
            << u"https://content.example/2"_s << QStringList {u"a:url"_s, u"a:text"_s};
        QTest::newRow("an item with no attachments, only its text")
            << Items {{{}, u"https://content.example/only"_s}} << u"https://content.example/only"_s << QStringList();
        QTest::newRow("nothing shared") << Items() << QString() << QStringList();
        QTest::newRow("nothing usable")
            << Items {{{{u"a"_s, nothing, nothing}}, u"纯文字"_s}} << QString()
            << QStringList {u"a:url"_s, u"a:text"_s};
    }

    void receive()
    {
        QFETCH(Items, items);
        QFETCH(QString, expected);
        QFETCH(QStringList, loads);

        const auto log = std::make_shared<LoadLog>();
        QList<SharedItem> shared;
        for (const FakeItem &fake : items) {
            SharedItem item;
            for (const FakeAttachment &attachment : fake.attachments)
                item.attachments.append(std::make_shared<LoggingAttachment>(attachment, log));
            item.contentText = fake.contentText;
            shared.append(item);
        }

        const std::optional<QUrl> link = TaskWaiter::wait(SharedLink::receive(shared));
        QCOMPARE(link ? SharedLink::text(*link) : QString(), expected);
        // The limit is one byte more than the maximum, so a text of exactly the maximum can be
        // told from a longer one.
        const QString limit = u"@"_s + QString::number(SharedLink::maximumAttachmentBytes + 1);
        QStringList expectedLoads;
        for (const QString &load : loads)
            expectedLoads.append(load + limit);
        QCOMPARE(log->loads, expectedLoads);
        // Rows without loads leave this at 0, so it is not compared with 1.
        QVERIFY(log->mostAtOnce <= 1);
    }
};

QTEST_GUILESS_MAIN(TestShareReceive)
#include "tst_sharereceive.moc"
