#include "Web/DeviceCapture.h"

#include "Web/LockedWebPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <coroutine>
#include <exception>
#include <memory>
#include <time.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Milliseconds on a clock that keeps running while the machine sleeps, so a capture interrupted
// by sleep does not get a fresh twelve seconds afterwards.
qint64 bootClock()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A one-shot wake-up: the first of its sources to fire resumes the waiting coroutine. Resumption
// always goes through the event loop, never from inside the source's own callback, so the
// coroutine may tear down the page or timer that woke it.
class Wakeup
{
public:
    void fire() const
    {
        if (m_state->fired)
            return;
        m_state->fired = true;
        if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    bool await_ready() const noexcept { return m_state->fired; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    void await_resume() const noexcept { }

private:
    struct State {
        bool fired = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The off-screen view of one capture. Tearing it down stops loading, stops asking the policy and
// releases view, page and profile in that order (a profile must outlive its pages).
class CaptureView
{
public:
    CaptureView(CapturePolicy *policy)
        : profile(new QWebEngineProfile) // no storage name: off the record, nothing kept on disk
        , page(new LockedWebPage(
              profile,
              [policy](const QUrl &url, QWebEnginePage::NavigationType, bool isMainFrame) {
                  return policy->decide(
                      url, isMainFrame ? CapturePolicy::Frame::Main : CapturePolicy::Frame::Sub, false);
              },
              LockedWebPage::NewWindows::Refused))
        , view(new QWebEngineView)
    {
        QWebEngineSettings *settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        // A load that fails leaves an empty page, as it would in a browser without error pages;
        // the browser's own error page would otherwise be captured as the site's text.
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

        // Never placed on screen, but shown: a page without a shown view has no viewport and
        // tells its scripts it is hidden.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setPage(page);
        view->setGeometry(QRect(QPoint(0, 0), DeviceCapture::viewSize));
        view->show();
    }

    ~CaptureView()
    {
        page->triggerAction(QWebEnginePage::Stop);
        page->detach();
        delete view;
        delete page;
        delete profile;
    }

    CaptureView(const CaptureView &) = delete;
    CaptureView &operator=(const CaptureView &) = delete;

    QWebEngineProfile *profile;
    LockedWebPage *page;
    QWebEngineView *view;
};

} // namespace

DeviceCapture::DeviceCapture(CaptureSites sites, QString scriptPath, QObject *parent)
    : QObject(parent)
    , m_policy(std::move(sites))
    , m_scriptPath(std::move(scriptPath))
{
}

bool DeviceCapture::supports(const QString &address)
{
    return CapturePolicy::supports(CaptureSites::standard(), address);
}

QString DeviceCapture::pollScript(const QString &collector, const QString &target)
{
    // The target goes in as a JSON string literal, never as raw text, so no address can change
    // what the script does.
    const QByteArray array = QJsonDocument(QJsonArray {target}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    return u"(function (target) {\n"_s + collector + u"\nreturn JSON.stringify(globalThis.readingClip(target));\n})("_s
        + literal + u");"_s;
}

DeviceCapture::Verdict DeviceCapture::judge(
    const QVariant &result, std::optional<QString> &candidate, QJsonObject &object)
{
    if (result.typeId() != QMetaType::QString) {
        candidate.reset();
        return Verdict::Continue;
    }
    const QString text = result.toString();
    if (text == "null"_L1 || text.toUtf8().size() > largestResult) {
        candidate.reset();
        return Verdict::Continue;
    }
    if (!candidate || *candidate != text) {
        candidate = text;
        return Verdict::Continue;
    }
    // Two polls agree. Wrapping the text in brackets lets the JSON reader take any single value,
    // not only the objects and arrays it accepts at the top level.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        candidate.reset();
        return Verdict::Continue;
    }
    const QJsonValue value = document.array().first();
    if (!value.isObject())
        return Verdict::NoResult;
    object = value.toObject();
    return Verdict::Result;
}

QCoro::Task<std::optional<QJsonObject>> DeviceCapture::snapshot(QString target, CancelToken cancel)
{
    try {
        co_return co_await run(std::move(target), std::move(cancel));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QJsonObject>> DeviceCapture::run(QString target, CancelToken cancel)
{
    if (m_used)
        co_return std::nullopt;
    m_used = true;

    // Only a main site is loaded; a target on an alias host gives no result.
    if (!CapturePolicy::supports(m_policy.sites(), target))
        co_return std::nullopt;
    const QUrl url(target, QUrl::StrictMode);
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || !m_policy.sites().sites.contains(host))
        co_return std::nullopt;

    QFile file(m_scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString collector = decoder.decode(file.readAll());
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        co_return std::nullopt;
    file.close();
    const QString script = pollScript(collector, target);

    m_policy.setOrigin(host);
    if (cancel.isCancelled())
        co_return std::nullopt;

    const CaptureView capture(&m_policy);
    // A download is never accepted; it counts as a refused navigation of the main frame.
    QObject::connect(capture.profile, &QWebEngineProfile::downloadRequested, capture.page,
        [this](QWebEngineDownloadRequest *download) {
            download->cancel();
            m_policy.decide(download->url(), CapturePolicy::Frame::Main, true);
        });

    // The web engine has no request time-out of its own: a page load still running after the
    // time-out is stopped, and the polls go on with whatever arrived.
    QTimer loadTimer;
    loadTimer.setSingleShot(true);
    QObject::connect(&loadTimer, &QTimer::timeout, capture.page,
        [page = capture.page] { page->triggerAction(QWebEnginePage::Stop); });
    QObject::connect(capture.page, &QWebEnginePage::loadFinished, &loadTimer, &QTimer::stop);

    capture.page->load(QWebEngineHttpRequest(url));
    loadTimer.start(requestTimeout);
    const qint64 end = bootClock() + deadline.count();

    std::optional<QString> candidate;
    int polls = 0;
    while (bootClock() < end && !m_policy.denied() && !cancel.isCancelled() && polls < maxPolls) {
        ++polls;
        {
            Wakeup wake;
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, [wake] { wake.fire(); });
            QObject::connect(cancel.notifier(), &CancelTokenState::cancelled, &timer, [wake] { wake.fire(); });
            timer.start(pollInterval);
            co_await wake;
        }
        if (cancel.isCancelled())
            co_return std::nullopt;

        // While the main frame shows another host (a sign-in page, or nothing yet) the poll is
        // skipped and the candidate kept.
        const QUrl current = capture.page->url();
        if (current.isEmpty() || current.host(QUrl::FullyEncoded).isEmpty()
            || current.host(QUrl::FullyEncoded) != m_policy.origin())
            continue;

        auto result = std::make_shared<QVariant>();
        {
            Wakeup wake;
            // A script call cannot be withdrawn once started; the capture stops waiting for it
            // when cancelled, and a page that never answers (a hung renderer) cannot hold the
            // capture past the deadline plus one interval.
            QTimer bound;
            bound.setSingleShot(true);
            QObject::connect(&bound, &QTimer::timeout, [wake] { wake.fire(); });
            QObject::connect(cancel.notifier(), &CancelTokenState::cancelled, &bound, [wake] { wake.fire(); });
            bound.start(std::max<qint64>(0, end - bootClock()) + pollInterval.count());
            capture.page->runJavaScript(
                script, QWebEngineScript::ApplicationWorld, [wake, result](const QVariant &value) {
                    *result = value;
                    wake.fire();
                });
            co_await wake;
        }
        if (cancel.isCancelled())
            co_return std::nullopt;

        QJsonObject object;
        switch (judge(*result, candidate, object)) {
        case Verdict::Continue:
            break;
        case Verdict::Result:
            co_return object;
        case Verdict::NoResult:
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}
