#include "Core/CancelToken.h"
#include "Web/CapturePolicy.h"
#include "Web/CaptureSites.h"
#include "Web/DeviceCapture.h"

#include "StaticPageServer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Frame = CapturePolicy::Frame;

// Scripts standing in for the page-capture script where a test needs a result of its own making.
// "clip": the JSON in the page's #clip element, unchanged.
const QByteArray clipScript = "globalThis.readingClip = function (target) {\n"
                              "  var element = document.getElementById('clip');\n"
                              "  return element ? JSON.parse(element.textContent) : null;\n"
                              "};\n";
// "probe": what the page looks like from the capture's side.
const QByteArray probeScript
    = "globalThis.readingClip = function (target) {\n"
      "  if (document.readyState === 'loading') return null;\n"
      "  return { target: target, width: innerWidth, height: innerHeight, hidden: document.hidden };\n"
      "};\n";
// "counting": like "clip", and tells the server about every run.
const QByteArray countingScript = "globalThis.readingClip = function (target) {\n"
                                  "  var runs = Number(document.documentElement.getAttribute('data-runs') || 0) + 1;\n"
                                  "  document.documentElement.setAttribute('data-runs', String(runs));\n"
                                  "  new Image().src = '/poll?run=' + runs;\n"
                                  "  var element = document.getElementById('clip');\n"
                                  "  return element ? JSON.parse(element.textContent) : null;\n"
                                  "};\n";

QByteArray clipPage(const QByteArray &json, const QByteArray &after = {})
{
    return "<!doctype html><html><body><script type=\"application/json\" id=\"clip\">" + json + "</script>" + after
        + "</body></html>";
}

QByteArray pngPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pages for the tests are served on three loopback addresses: the captured site, the sign-in
// service of the test rules, and a host that belongs to neither.
CaptureSites testSites()
{
    return CaptureSites {{u"127.0.0.1"_s}, {u"alias.test"_s}, {u"127.0.0.2"_s}, u"127.0.0.1"_s, u"http"_s, true};
}

} // namespace

Q_DECLARE_METATYPE(CapturePolicy::Frame)
Q_DECLARE_METATYPE(DeviceCapture::Verdict)

class TestDeviceCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void standardLists();
    void supports_data();
    void supports();
    void policy_data();
    void policy();
    void judge_data();
    void judge();
    void pollScriptEncodesTarget();
    void noCaptureStarted_data();
    void noCaptureStarted();

    void stablePage();
    void pageScriptsCannotTouchReadingClip_data();
    void pageScriptsCannotTouchReadingClip();
    void viewportAndTarget();
    void changingCounterGivesNothing();
    void failedLoadGivesNothing();
    void stableNonObjectEndsEarly_data();
    void stableNonObjectEndsEarly();
    void leavingTheSite_data();
    void leavingTheSite();
    void windowOpenOpensNothing();
    void storageDoesNotOutliveCapture();
    void subFrames();
    void signInPageSkipsPolls();
    void cancelDuringWaitStopsLoading();
    void resultSize_data();
    void resultSize();

private:
    // Runs one capture to its end.
    std::optional<QJsonObject> capture(
        const QString &target, const QString &script, int timeout = 10000, CancelToken cancel = CancelToken());
    QString scriptPath(const QString &name) const { return m_scripts.filePath(name); }

    QTemporaryDir m_scripts;
    std::unique_ptr<StaticPageServer> m_site;
    std::unique_ptr<StaticPageServer> m_login;
    std::unique_ptr<StaticPageServer> m_elsewhere;
};

void TestDeviceCapture::initTestCase()
{
    QVERIFY(m_scripts.isValid());
    const std::pair<const char *, QByteArray> scripts[]
        = {{"clip.js", clipScript}, {"probe.js", probeScript}, {"counting.js", countingScript}};
    for (const auto &[name, text] : scripts) {
        QFile file(scriptPath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    m_site = std::make_unique<StaticPageServer>(QHostAddress(u"127.0.0.1"_s));
    m_login = std::make_unique<StaticPageServer>(QHostAddress(u"127.0.0.2"_s));
    m_elsewhere = std::make_unique<StaticPageServer>(QHostAddress(u"127.0.0.3"_s));
    QVERIFY(m_site->port() != 0);
    QVERIFY(m_login->port() != 0);
    QVERIFY(m_elsewhere->port() != 0);
}

std::optional<QJsonObject> TestDeviceCapture::capture(
    const QString &target, const QString &script, int timeout, CancelToken cancel)
{
    DeviceCapture capture(testSites(), script);
    bool done = false;
    std::optional<QJsonObject> outcome;
    auto task = capture.snapshot(target, cancel);
    auto watch = task.then([&](std::optional<QJsonObject> result) {
        outcome = std::move(result);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, timeout)) {
        QTest::qVerify(false, "done", "the capture did not end in time", __FILE__, __LINE__);
        // The capture must end before it goes out of scope.
        cancel.cancel();
        if (!QTest::qWaitFor([&] { return done; }, 5000))
            qFatal("a cancelled capture did not end");
    }
    return outcome;
}

void TestDeviceCapture::standardLists()
{
    const CaptureSites &sites = CaptureSites::standard();
    QCOMPARE(sites.sites.size(), 10);
    QCOMPARE(sites.aliasHosts.size(), 7);
    QCOMPARE(sites.loginHosts.size(), 4);
    QCOMPARE(sites.scheme, u"https"_s);
    QVERIFY(!sites.allowsPort);
    QVERIFY(sites.sites.contains(sites.loginOrigin));
    QStringList all = sites.sites + sites.aliasHosts + sites.loginHosts;
    all.removeDuplicates();
    QCOMPARE(all.size(), 21);
    for (const QString &host : std::as_const(all))
        QCOMPARE(host, host.toLower());
}

void TestDeviceCapture::supports_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("supported");

    QTest::newRow("site") << u"https://weibo.com/1234/abcd"_s << true;
    QTest::newRow("site, bare") << u"https://www.zhihu.com"_s << true;
    QTest::newRow("site, query and fragment") << u"https://mp.weixin.qq.com/s?__biz=x&mid=1#top"_s << true;
    QTest::newRow("site under its second name") << u"https://twitter.com/a/status/1"_s << true;
    QTest::newRow("alias host") << u"https://m.weibo.cn/detail/1"_s << true;
    QTest::newRow("alias host of the other network") << u"https://mobile.x.com/a/status/1"_s << true;
    QTest::newRow("login host") << u"https://passport.weibo.com/signin"_s << false;
    QTest::newRow("http") << u"http://weibo.com/1234"_s << false;
    QTest::newRow("port 443") << u"https://weibo.com:443/1234"_s << false;
    QTest::newRow("other port") << u"https://weibo.com:8443/1234"_s << false;
    QTest::newRow("user name") << u"https://reader@weibo.com/1234"_s << false;
    QTest::newRow("user name and password") << u"https://reader:secret@weibo.com/1234"_s << false;
    QTest::newRow("password only") << u"https://:secret@weibo.com/1234"_s << false;
    QTest::newRow("empty user information") << u"https://@weibo.com/1234"_s << false;
    QTest::newRow("scheme in capitals") << u"HTTPS://weibo.com/1234"_s << false;
    QTest::newRow("host in capitals") << u"https://WEIBO.com/1234"_s << false;
    QTest::newRow("trailing dot") << u"https://weibo.com./1234"_s << false;
    QTest::newRow("www not stripped") << u"https://www.36kr.com/p/1"_s << false;
    QTest::newRow("suffix of a site") << u"https://weibo.com.example.net/"_s << false;
    QTest::newRow("site in the query") << u"https://example.net/?u=https://weibo.com/"_s << false;
    QTest::newRow("unknown host") << u"https://example.net/"_s << false;
    QTest::newRow("other scheme") << u"ftp://weibo.com/1234"_s << false;
    QTest::newRow("no host") << u"https:///1234"_s << false;
    QTest::newRow("not an address") << u"weibo.com"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading space") << u" https://weibo.com/1234"_s << false;
}

void TestDeviceCapture::supports()
{
    QFETCH(QString, address);
    QFETCH(bool, supported);
    QCOMPARE(DeviceCapture::supports(address), supported);
}

void TestDeviceCapture::policy_data()
{
    QTest::addColumn<bool>("standardRules");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("address");
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("denied");

    const QString weibo = u"weibo.com"_s;
    const QString x = u"x.com"_s;
    const QString login = u"https://passport.weibo.com/signin?r=1"_s;

    // Sign-in pages of the network with the login exception.
    QTest::newRow("login, main frame") << true << weibo << login << Frame::Main << false << true << false;
    QTest::newRow("login, sub-frame") << true << weibo << login << Frame::Sub << false << true << false;
    QTest::newRow("login, new window") << true << weibo << login << Frame::None << false << true << false;
    QTest::newRow("login, other login host")
        << true << weibo << u"https://login.sina.com.cn/"_s << Frame::Sub << false << true << false;
    QTest::newRow("login, port 443") << true << weibo << u"https://passport.weibo.com:443/"_s << Frame::Main << false
                                     << false << true;
    QTest::newRow("login, user name") << true << weibo << u"https://a@passport.weibo.com/"_s << Frame::Main << false
                                      << false << true;
    QTest::newRow("login, http") << true << weibo << u"http://passport.weibo.com/"_s << Frame::Main << false << false
                                 << true;
    QTest::newRow("login, download") << true << weibo << login << Frame::Main << true << false << true;
    QTest::newRow("login, sub-frame download") << true << weibo << login << Frame::Sub << true << false << false;
    QTest::newRow("login while the other network is captured")
        << true << x << login << Frame::Main << false << false << true;
    QTest::newRow("login sub-frame while another site is captured")
        << true << u"www.zhihu.com"_s << login << Frame::Sub << false << false << false;

    // The captured site itself.
    QTest::newRow("origin, main frame") << true << weibo << u"https://weibo.com/u/1"_s << Frame::Main << false << true
                                        << false;
    QTest::newRow("origin, sub-frame") << true << weibo << u"https://weibo.com/u/1"_s << Frame::Sub << false << false
                                       << false;
    QTest::newRow("origin, new window") << true << weibo << u"https://weibo.com/u/1"_s << Frame::None << false << false
                                        << false;
    QTest::newRow("origin, download") << true << weibo << u"https://weibo.com/file.zip"_s << Frame::Main << true
                                      << false << true;
    QTest::newRow("origin, port 443") << true << weibo << u"https://weibo.com:443/u/1"_s << Frame::Main << false
                                      << false << true;
    QTest::newRow("origin, user name") << true << weibo << u"https://a@weibo.com/u/1"_s << Frame::Main << false << false
                                       << true;
    QTest::newRow("origin, http") << true << weibo << u"http://weibo.com/u/1"_s << Frame::Main << false << false
                                  << true;
    QTest::newRow("alias host of the origin")
        << true << weibo << u"https://m.weibo.cn/u/1"_s << Frame::Main << false << false << true;
    QTest::newRow("second name of the origin")
        << true << x << u"https://twitter.com/a"_s << Frame::Main << false << false << true;
    QTest::newRow("other site") << true << weibo << u"https://www.zhihu.com/"_s << Frame::Main << false << false
                                << true;
    QTest::newRow("other host, sub-frame")
        << true << weibo << u"https://ads.example.net/"_s << Frame::Sub << false << false << false;
    QTest::newRow("other host, new window")
        << true << weibo << u"https://example.net/"_s << Frame::None << false << false << false;
    QTest::newRow("about:blank, main frame")
        << true << weibo << u"about:blank"_s << Frame::Main << false << false << true;
    QTest::newRow("about:blank, sub-frame")
        << true << weibo << u"about:blank"_s << Frame::Sub << false << false << false;
    QTest::newRow("no address, main frame") << true << weibo << QString() << Frame::Main << false << false << true;
    QTest::newRow("no origin yet") << true << QString() << u"https://weibo.com/"_s << Frame::Main << false << false
                                   << true;

    // The rules the tests load pages with: plain http and ports, on loopback.
    QTest::newRow("test rules, origin with port")
        << false << u"127.0.0.1"_s << u"http://127.0.0.1:8123/a"_s << Frame::Main << false << true << false;
    QTest::newRow("test rules, https refused")
        << false << u"127.0.0.1"_s << u"https://127.0.0.1:8123/a"_s << Frame::Main << false << false << true;
    QTest::newRow("test rules, login host")
        << false << u"127.0.0.1"_s << u"http://127.0.0.2:9/a"_s << Frame::Sub << false << true << false;
    QTest::newRow("test rules, other host")
        << false << u"127.0.0.1"_s << u"http://127.0.0.3:9/a"_s << Frame::Main << false << false << true;
}

void TestDeviceCapture::policy()
{
    QFETCH(bool, standardRules);
    QFETCH(QString, origin);
    QFETCH(QString, address);
    QFETCH(Frame, frame);
    QFETCH(bool, download);
    QFETCH(bool, allowed);
    QFETCH(bool, denied);

    CapturePolicy policy(standardRules ? CaptureSites::standard() : testSites());
    policy.setOrigin(origin);
    QCOMPARE(policy.decide(QUrl(address), frame, download), allowed);
    QCOMPARE(policy.denied(), denied);

    // A refusal stays: later allowed navigations do not clear it.
    if (denied) {
        const QString home = standardRules ? u"https://weibo.com/"_s : u"http://127.0.0.1/"_s;
        policy.setOrigin(QUrl(home).host());
        QVERIFY(policy.decide(QUrl(home), Frame::Main, false));
        QVERIFY(policy.denied());
    }
}

void TestDeviceCapture::judge_data()
{
    QTest::addColumn<QVariant>("candidate"); // a string, or invalid for none
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<DeviceCapture::Verdict>("verdict");
    QTest::addColumn<QVariant>("candidateAfter");

    using V = DeviceCapture::Verdict;
    const QVariant none;
    const QString object = u"{\"a\":[1,2],\"b\":\"\\u4e2d\"}"_s;
    // {"p":"..."} around 699992 characters is exactly 700000 bytes.
    const QString atLimit = u"{\"p\":\""_s + QString(699992 - 6, u'x') + u"\u4e2d\u4e2d\"}"_s;
    const QString overLimit = u"{\"p\":\""_s + QString(699993 - 6, u'x') + u"\u4e2d\u4e2d\"}"_s;

    QTest::newRow("call failed") << QVariant(object) << none << V::Continue << none;
    QTest::newRow("not a text") << QVariant(object) << QVariant(42) << V::Continue << none;
    QTest::newRow("null") << QVariant(u"null"_s) << QVariant(u"null"_s) << V::Continue << none;
    QTest::newRow("too large") << QVariant(overLimit) << QVariant(overLimit) << V::Continue << none;
    QTest::newRow("first text") << none << QVariant(object) << V::Continue << QVariant(object);
    QTest::newRow("different text") << QVariant(u"{}"_s) << QVariant(object) << V::Continue << QVariant(object);
    QTest::newRow("equal object") << QVariant(object) << QVariant(object) << V::Result << QVariant(object);
    QTest::newRow("equal object at the limit")
        << QVariant(atLimit) << QVariant(atLimit) << V::Result << QVariant(atLimit);
    QTest::newRow("equal array") << QVariant(u"[1,2]"_s) << QVariant(u"[1,2]"_s) << V::NoResult << QVariant(u"[1,2]"_s);
    QTest::newRow("equal number") << QVariant(u"42"_s) << QVariant(u"42"_s) << V::NoResult << QVariant(u"42"_s);
    QTest::newRow("equal string") << QVariant(u"\"x\""_s) << QVariant(u"\"x\""_s) << V::NoResult
                                  << QVariant(u"\"x\""_s);
    QTest::newRow("equal boolean") << QVariant(u"true"_s) << QVariant(u"true"_s) << V::NoResult << QVariant(u"true"_s);
    QTest::newRow("equal, not JSON") << QVariant(u"{oops"_s) << QVariant(u"{oops"_s) << V::Continue << none;
    QTest::newRow("equal, two values") << QVariant(u"1,2"_s) << QVariant(u"1,2"_s) << V::Continue << none;
    QTest::newRow("equal, empty") << QVariant(QString()) << QVariant(QString()) << V::Continue << none;
}

void TestDeviceCapture::judge()
{
    QFETCH(QVariant, candidate);
    QFETCH(QVariant, result);
    QFETCH(DeviceCapture::Verdict, verdict);
    QFETCH(QVariant, candidateAfter);

    std::optional<QString> current;
    if (candidate.isValid())
        current = candidate.toString();
    QJsonObject object;
    QCOMPARE(DeviceCapture::judge(result, current, object), verdict);
    if (verdict == DeviceCapture::Verdict::Result) {
        QCOMPARE(object, QJsonDocument::fromJson(result.toString().toUtf8()).object());
        return;
    }
    QVERIFY(object.isEmpty());
    if (verdict == DeviceCapture::Verdict::Continue) {
        QCOMPARE(current.has_value(), candidateAfter.isValid());
        if (current)
            QCOMPARE(*current, candidateAfter.toString());
    }
}

void TestDeviceCapture::pollScriptEncodesTarget()
{
    const QString target = u"https://weibo.com/a?q=\");alert(1);(\"\n\\"_s;
    QCOMPARE(DeviceCapture::pollScript(u"let x = 1;"_s, target),
        u"(function (target) {\nlet x = 1;\nreturn JSON.stringify(globalThis.readingClip(target));\n})("
        "\"https://weibo.com/a?q=\\\");alert(1);(\\\"\\n\\\\\");"_s);
}

void TestDeviceCapture::noCaptureStarted_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("script");

    const QString page = m_site->address(u"/stable-clip"_s);
    QTest::newRow("alias host only") << u"http://alias.test/a"_s << u"clip.js"_s;
    QTest::newRow("not supported") << m_elsewhere->address(u"/stable-clip"_s) << u"clip.js"_s;
    QTest::newRow("script missing") << page << u"missing.js"_s;
}

void TestDeviceCapture::noCaptureStarted()
{
    QFETCH(QString, target);
    QFETCH(QString, script);
    m_site->setPage(u"/stable-clip"_s, clipPage("{\"ok\":true}"));
    m_elsewhere->setPage(u"/stable-clip"_s, clipPage("{\"ok\":true}"));
    const qsizetype before = m_site->requests().size() + m_elsewhere->requests().size();

    // Ends without ever waiting: the result is there as soon as the call returns.
    DeviceCapture capture(testSites(), scriptPath(script));
    bool done = false;
    auto task = capture.snapshot(target);
    auto watch = task.then([&](std::optional<QJsonObject> result) {
        QVERIFY(!result);
        done = true;
    });
    QVERIFY(done);
    QCOMPARE(m_site->requests().size() + m_elsewhere->requests().size(), before);

    // The shipped rules treat an alias host the same way.
    DeviceCapture shipped;
    bool shippedDone = false;
    auto shippedTask = shipped.snapshot(u"https://m.weibo.cn/detail/1"_s);
    auto shippedWatch = shippedTask.then([&](std::optional<QJsonObject> result) {
        QVERIFY(!result);
        shippedDone = true;
    });
    QVERIFY(shippedDone);
}

void TestDeviceCapture::stablePage()
{
    m_site->setPage(u"/picture.png"_s, pngPicture(120, 80), "image/png");
    m_site->setPage(u"/icon.png"_s, pngPicture(16, 16), "image/png");
    m_site->setPage(u"/article"_s,
        "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>站点标题</title>"
        "<meta property=\"og:title\" content=\"  长文标题 \">"
        "<meta name=\"author\" content=\"林知\">"
        "<meta property=\"article:published_time\" content=\"2024-03-01T08:00:00+08:00\">"
        "<link rel=\"canonical\" href=\"/canonical/1\"></head><body>"
        "<header><nav><a href=\"/\">首页</a></nav></header>"
        "<article><h1>长文标题</h1>"
        "<p>第一段，   有空白\n 与换行。</p>"
        "<p><img src=\"/icon.png\" alt=\"icon\">带小图标的段落</p>"
        "<h2>小节</h2>"
        "<blockquote>引用的话</blockquote>"
        "<figure><img src=\"/picture.png\" alt=\"配图\"><figcaption>图注</figcaption></figure>"
        "<ul><li>甲</li><li>乙</li></ul>"
        "<ol><li>一</li><li>二</li></ol>"
        "<pre>let a = 1;\n  let b = 2;</pre>"
        "<p hidden>隐藏的段落</p>"
        "<script>var ignored = 'script text';</script>"
        "</article><footer>页脚</footer></body></html>");

    const QString target = m_site->address(u"/article"_s);
    const std::optional<QJsonObject> result = capture(target, QString(DeviceCapture::scriptResource));
    QVERIFY(result);
    const QJsonObject page = *result;
    QCOMPARE(page.value("target"_L1).toString(), target);
    QCOMPARE(page.value("url"_L1).toString(), target);
    QCOMPARE(page.value("canonicalURL"_L1).toString(), m_site->address(u"/canonical/1"_s));
    QCOMPARE(page.value("title"_L1).toString(), u"长文标题"_s);
    QCOMPARE(page.value("byline"_L1).toString(), u"林知"_s);
    QCOMPARE(page.value("publishedAt"_L1).toString(), u"2024-03-01T08:00:00+08:00"_s);
    QCOMPARE(page.value("language"_L1).toString(), u"zh-CN"_s);

    const QJsonArray blocks = page.value("blocks"_L1).toArray();
    QStringList kinds;
    QStringList texts;
    for (const QJsonValue block : blocks) {
        kinds.append(block["kind"_L1].toString());
        texts.append(block["text"_L1].toString());
    }
    QCOMPARE(kinds,
        QStringList({u"h1"_s, u"paragraph"_s, u"paragraph"_s, u"h2"_s, u"quote"_s, u"image"_s, u"paragraph"_s,
            u"unordered-list"_s, u"ordered-list"_s, u"code"_s}));
    QCOMPARE(texts,
        QStringList({u"长文标题"_s, u"第一段， 有空白 与换行。"_s, u"带小图标的段落"_s, u"小节"_s, u"引用的话"_s,
            u"配图"_s, u"图注"_s, u"甲\n乙"_s, u"一\n二"_s, u"let a = 1;\n  let b = 2;"_s}));
    const QJsonObject picture = blocks.at(5).toObject();
    QCOMPARE(picture.value("sourceURL"_L1).toString(), m_site->address(u"/picture.png"_s));
    QCOMPARE(picture.value("width"_L1).toInt(), 120);
    QCOMPARE(picture.value("height"_L1).toInt(), 80);
}

void TestDeviceCapture::pageScriptsCannotTouchReadingClip_data()
{
    QTest::addColumn<QByteArray>("pageScript");

    // The page looks for the capture's function on every tick and writes what it saw into the text.
    QTest::newRow("see") << QByteArray(
        "var seen = false; function look() { seen = seen || typeof globalThis.readingClip !== 'undefined';"
        " document.getElementById('seen').textContent = 'seen:' + seen; } look(); setInterval(look, 20);");
    // The page puts its own function in place, as firmly as it can.
    QTest::newRow("replace") << QByteArray(
        "Object.defineProperty(globalThis, 'readingClip', { value: function () { return { forged: true }; },"
        " writable: false, configurable: false });"
        " document.getElementById('seen').textContent = 'seen:false';");
}

void TestDeviceCapture::pageScriptsCannotTouchReadingClip()
{
    QFETCH(QByteArray, pageScript);
    m_site->setPage(u"/isolated"_s,
        "<!doctype html><html><head><title>隔离</title></head><body><article><p>正文</p><p id=\"seen\"></p>"
        "</article><script>"
            + pageScript + "</script></body></html>");

    const std::optional<QJsonObject> result
        = capture(m_site->address(u"/isolated"_s), QString(DeviceCapture::scriptResource));
    QVERIFY(result);
    QVERIFY(!result->contains("forged"_L1));
    QCOMPARE(result->value("title"_L1).toString(), u"隔离"_s);
    const QJsonArray blocks = result->value("blocks"_L1).toArray();
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.at(1)["text"_L1].toString(), u"seen:false"_s);
}

void TestDeviceCapture::viewportAndTarget()
{
    m_site->setPage(u"/viewport"_s, "<!doctype html><html><body><p>x</p></body></html>");
    // Characters that would break out of a pasted-in string arrive as the plain argument.
    const QString target = m_site->address(u"/viewport?q=');globalThis.x=1;('"_s);
    const std::optional<QJsonObject> result = capture(target, scriptPath(u"probe.js"_s));
    QVERIFY(result);
    QCOMPARE(result->value("target"_L1).toString(), target);
    QCOMPARE(result->value("width"_L1).toInt(), 1024);
    QCOMPARE(result->value("height"_L1).toInt(), 900);
    QCOMPARE(result->value("hidden"_L1).toBool(true), false);
}

void TestDeviceCapture::changingCounterGivesNothing()
{
    m_site->setPage(u"/counter"_s,
        clipPage("{\"count\":0}",
            "<script>var count = 0; setInterval(function () {"
            " document.getElementById('clip').textContent = JSON.stringify({ count: ++count }); }, 60);</script>"));
    const qsizetype before = m_site->requests().count(u"/poll"_s);

    const std::optional<QJsonObject> result
        = capture(m_site->address(u"/counter"_s), scriptPath(u"counting.js"_s), 30000);
    QVERIFY(!result);
    // Bounded by the deadline: never more than 27 polls.
    const qsizetype polls = m_site->requests().count(u"/poll"_s) - before;
    QVERIFY2(polls >= 2 && polls <= DeviceCapture::maxPolls, qPrintable(QString::number(polls)));
}

void TestDeviceCapture::failedLoadGivesNothing()
{
    // Nothing listens on the port: the browser's error page must not pass for the site's text.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(u"127.0.0.1"_s), 0));
        port = probe.serverPort();
    }
    const QString target = u"http://127.0.0.1:%1/gone"_s.arg(port);
    QVERIFY(!capture(target, QString(DeviceCapture::scriptResource), 30000));
}

void TestDeviceCapture::stableNonObjectEndsEarly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("array") << QByteArray("[1,2,3]");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("string") << QByteArray("\"text\"");
}

void TestDeviceCapture::stableNonObjectEndsEarly()
{
    QFETCH(QByteArray, json);
    // After three seconds the page would offer an object; a capture that went on past the two
    // equal polls would return it.
    m_site->setPage(u"/non-object"_s,
        clipPage(json,
            "<script>setTimeout(function () {"
            " document.getElementById('clip').textContent = '{\"late\":true}'; }, 3000);</script>"));
    QVERIFY(!capture(m_site->address(u"/non-object"_s), scriptPath(u"clip.js"_s)));
}

void TestDeviceCapture::leavingTheSite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("captured");

    // Every page here would give {"ok":true} if it stayed.
    const QByteArray elsewhere = m_elsewhere->address(u"/landing"_s).toUtf8();
    m_site->setPage(
        u"/script-leaves"_s, clipPage("{\"ok\":true}", "<script>location.href = '" + elsewhere + "';</script>"));
    m_site->setRedirect(u"/redirect-leaves"_s, QString::fromUtf8(elsewhere));
    // The download answer takes a moment to be recognised as one: the page offers its object only
    // after a while.
    m_site->setPage(u"/downloads"_s,
        clipPage("null",
            "<script>location.href = '/file.bin'; setTimeout(function () {"
            " document.getElementById('clip').textContent = '{\"ok\":true}'; }, 2500);</script>"));
    m_site->setPage(u"/file.bin"_s, QByteArray(2048, 'z'), "application/octet-stream",
        {{"Content-Disposition", "attachment; filename=\"file.bin\""}});
    m_site->setRedirect(u"/redirect-stays"_s, m_site->address(u"/stays"_s));
    m_site->setPage(u"/stays"_s, clipPage("{\"ok\":true}"));
    m_elsewhere->setPage(u"/landing"_s, clipPage("{\"ok\":true}"));

    QTest::newRow("script sends the main frame to another host") << u"/script-leaves"_s << false;
    QTest::newRow("redirect to another host") << u"/redirect-leaves"_s << false;
    QTest::newRow("attachment download") << u"/downloads"_s << false;
    QTest::newRow("redirect within the site") << u"/redirect-stays"_s << true;
}

void TestDeviceCapture::leavingTheSite()
{
    QFETCH(QString, path);
    QFETCH(bool, captured);
    const std::optional<QJsonObject> result = capture(m_site->address(path), scriptPath(u"clip.js"_s));
    QCOMPARE(result.has_value(), captured);
    if (result)
        QCOMPARE(*result, QJsonObject({{"ok"_L1, true}}));
    QVERIFY(!m_elsewhere->requests().contains(u"/landing"_s));
}

void TestDeviceCapture::windowOpenOpensNothing()
{
    const QByteArray popup = m_site->address(u"/popup"_s).toUtf8();
    m_site->setPage(u"/popup"_s, clipPage("{\"popup\":true}"));
    m_site->setPage(u"/opener"_s,
        clipPage("{}",
            "<a id=\"link\" target=\"_blank\" href=\"" + popup
                + "\">x</a><script>"
                  "var opened = window.open('"
                + popup
                + "');"
                  "document.getElementById('link').click();"
                  "alert('alert');"
                  "var answers = [confirm('confirm'), prompt('prompt', 'default')];"
                  "document.getElementById('clip').textContent = JSON.stringify({ opened: opened !== null, answers: "
                  "answers });"
                  "</script>"));
    // Dialogs neither show nor hold the page up.
    const std::optional<QJsonObject> result = capture(m_site->address(u"/opener"_s), scriptPath(u"clip.js"_s));
    QVERIFY(result);
    QCOMPARE(*result, QJsonObject({{"opened"_L1, false}, {"answers"_L1, QJsonArray {false, QJsonValue::Null}}}));
    QVERIFY(!m_site->requests().contains(u"/popup"_s));
}

void TestDeviceCapture::storageDoesNotOutliveCapture()
{
    m_site->setPage(u"/storage"_s,
        clipPage("null",
            "<script>var seen = { cookie: document.cookie, stored: localStorage.getItem('k') };"
            "document.cookie = 'k=1; max-age=3600'; localStorage.setItem('k', '1');"
            "seen.cookieAfter = document.cookie; seen.storedAfter = localStorage.getItem('k');"
            "document.getElementById('clip').textContent = JSON.stringify(seen);</script>"));
    const QJsonObject expected {{"cookie"_L1, u""_s}, {"stored"_L1, QJsonValue::Null}, {"cookieAfter"_L1, u"k=1"_s},
        {"storedAfter"_L1, u"1"_s}};
    for (int round = 0; round < 2; ++round) {
        const std::optional<QJsonObject> result = capture(m_site->address(u"/storage"_s), scriptPath(u"clip.js"_s));
        QVERIFY(result);
        QCOMPARE(*result, expected);
    }
}

void TestDeviceCapture::subFrames()
{
    m_login->setPage(u"/frame"_s, "<p>login</p>");
    m_elsewhere->setPage(u"/frame"_s, "<p>other</p>");
    m_site->setPage(u"/inner"_s, "<p>inner</p>");
    m_site->setPage(u"/framed"_s,
        clipPage("{\"framed\":true}",
            "<iframe src=\"" + m_login->address(u"/frame"_s).toUtf8()
                + "\"></iframe>"
                  "<iframe src=\""
                + m_elsewhere->address(u"/frame"_s).toUtf8()
                + "\"></iframe>"
                  "<iframe src=\"/inner\"></iframe>"));

    const std::optional<QJsonObject> result = capture(m_site->address(u"/framed"_s), scriptPath(u"clip.js"_s));
    // Refused sub-frames do not end the capture.
    QVERIFY(result);
    QCOMPARE(*result, QJsonObject({{"framed"_L1, true}}));
    QVERIFY(m_login->requests().contains(u"/frame"_s));
    QVERIFY(!m_elsewhere->requests().contains(u"/frame"_s));
    QVERIFY(!m_site->requests().contains(u"/inner"_s));
}

void TestDeviceCapture::signInPageSkipsPolls()
{
    // The site sends the main frame to its sign-in page, which returns after a while. The sign-in
    // page offers an object of its own that the polls must never pick up.
    m_site->setPage(u"/needs-login"_s,
        "<!doctype html><html><body><script>location.href = '" + m_login->address(u"/signin"_s).toUtf8()
            + "';</script></body></html>");
    m_login->setPage(u"/signin"_s,
        clipPage("{\"signin\":true}",
            "<script>setTimeout(function () { location.href = '" + m_site->address(u"/signed-in"_s).toUtf8()
                + "'; }, 1500);</script>"));
    m_site->setPage(u"/signed-in"_s, clipPage("{\"article\":true}"));

    const std::optional<QJsonObject> result = capture(m_site->address(u"/needs-login"_s), scriptPath(u"clip.js"_s));
    QVERIFY(result);
    QCOMPARE(*result, QJsonObject({{"article"_L1, true}}));
}

void TestDeviceCapture::cancelDuringWaitStopsLoading()
{
    m_site->hold(u"/held.png"_s);
    m_site->setPage(u"/slow"_s, clipPage("{\"slow\":true}", "<img src=\"/held.png\">"));
    QSignalSpy closed(m_site.get(), &StaticPageServer::heldClosed);

    CancelToken cancel;
    DeviceCapture capture(testSites(), scriptPath(u"counting.js"_s));
    bool done = false;
    std::optional<QJsonObject> outcome;
    auto task = capture.snapshot(m_site->address(u"/slow"_s), cancel);
    auto watch = task.then([&](std::optional<QJsonObject> result) {
        outcome = std::move(result);
        done = true;
    });
    QTRY_VERIFY(m_site->heldOpen() == 1);
    QVERIFY(!done);
    cancel.cancel();
    // Well before the deadline, and the page's pending load is dropped.
    QTRY_VERIFY(done);
    QVERIFY(!outcome);
    QTRY_COMPARE(m_site->heldOpen(), 0);
    QCOMPARE(closed.count(), 1);
}

void TestDeviceCapture::resultSize_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("700000 bytes") << 700000 << true;
    QTest::newRow("700001 bytes") << 700001 << false;
}

void TestDeviceCapture::resultSize()
{
    QFETCH(int, bytes);
    QFETCH(bool, accepted);
    // {"p":"…"} of three-byte characters padded with ASCII to the exact size.
    const int room = bytes - 8;
    const int wide = room / 3;
    QByteArray text = QString(wide, QChar(0x4e2d)).toUtf8() + QByteArray(room - 3 * wide, 'a');
    const QByteArray json = "{\"p\":\"" + text + "\"}";
    QCOMPARE(json.size(), bytes);
    m_site->setPage(u"/large"_s, clipPage(json));

    const std::optional<QJsonObject> result = capture(m_site->address(u"/large"_s), scriptPath(u"clip.js"_s), 30000);
    QCOMPARE(result.has_value(), accepted);
    if (result)
        QCOMPARE(result->value("p"_L1).toString().toUtf8(), text);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestDeviceCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicecapture.moc"
