// Opening a long article in the reader, until its page (pictures included) has loaded, as a ratio
// to B, the same page text and pictures loaded into a bare web view from a bare scheme handler in
// the same run; the longest stretch in which the main thread could not run its event loop while
// the reader opened; and rendering the page text alone.
#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderDocument.h"
#include "Reader/ReaderWebView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using Bench::median;

namespace {

// Watches the event loop while `work` runs it: the longest gap between two turns of a 0 ms timer.
class StallProbe
{
public:
    StallProbe()
    {
        // A 0 ms timer fires each time the loop has handled its pending events, so the time
        // between two timeouts is the length of one turn.
        m_probe.setInterval(0);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        // The clock starts together with m_last = 0, so the wait for the very first timeout counts
        // as a gap. Resetting both values lets one probe be used again.
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_probe.start();
    }
    double stop()
    {
        m_probe.stop();
        // The stretch since the last timeout counts too, or work that never returned to the loop
        // would go unseen. With timeouts at 4 and 10 ms and a stop at 70 ms, the gaps are 4, 6 and
        // 60, and the result is 60 ms.
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return m_longest / 1e6;
    }

private:
    QTimer m_probe;
    QElapsedTimer m_clock;
    // Nanoseconds on m_clock at the latest timeout, or 0 while none has come since start().
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Serves one page text and its picture table with nothing else: the baseline.
class BareHandler : public QWebEngineUrlSchemeHandler
{
public:
    // Both fields must be filled before the page is loaded. The picture table maps the name in an
    // image address to the path of a local file.
    QByteArray html;
    QMap<QString, QString> pictures;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        // The job reads the device after this method has returned, so the buffer is a child of the
        // job and is freed with it. It must be open before reply() gets it.
        auto *body = new QBuffer(job);
        if (url.scheme() == "reading-page"_L1) {
            body->setData(html);
            body->open(QIODevice::ReadOnly);
            job->reply("text/html", body);
            return;
        }
        // A path of "/name" is looked up as "name". An unknown name gives an empty file path,
        // which cannot be opened, so the job fails instead of waiting for an answer.
        QFile file(pictures.value(url.path().mid(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // The whole file is copied into the buffer, as the QFile is closed when this method
        // returns.
        body->setData(file.readAll());
        body->open(QIODevice::ReadOnly);
        job->reply("image/jpeg", body);
    }
};

// A 2,000-block article with 50 pictures in `folder` and 200 topics linked into its blocks.
std::pair<Article, QList<Topic>> longArticle(const QString &folder)
{
    LibraryGenerator generator;
    Article article = generator.article(1, 2000);
    int pictures = 0;
    for (ArticleBlock &block : article.blocks) {
        if (block.kind != "image"_L1)
            continue;
        // The first 50 image blocks get real files. Any further ones become paragraphs, so the
        // article has no image block without a picture behind it.
        if (pictures < 50) {
            // The number at the end keeps the names unique while the letter cycles from a to f:
            // picture 7 is 64 times "b" followed by "7".
            const QString name = QString(64, QLatin1Char('a' + pictures % 6)) + QString::number(pictures);
            QImage image(640, 400, QImage::Format_RGB32);
            // The hues run from 0 to 343 in steps of 7, so no two of the 50 pictures have the same
            // colour.
            image.fill(QColor::fromHsv(pictures * 7 % 360, 90, 200));
            // The name has no extension to tell the format by, so it is given explicitly. It must
            // stay JPEG, the type BareHandler announces.
            image.save(folder + u'/' + name, "JPEG");
            block.assetURL = QUrl::fromLocalFile(folder + u'/' + name).toString();
            block.width = 640;
            block.height = 400;
            block.text = u"第%1张图"_s.arg(pictures);
            ++pictures;
        } else {
            block.kind = u"paragraph"_s;
            block.text = u"一段关于城市公共交通与开源社区的文字，穿插着数据库与远程办公的讨论。"_s;
        }
    }
    const QStringList names {u"公共交通"_s, u"开源社区"_s, u"数据库"_s, u"湿地保护"_s, u"远程办公"_s,
        u"量子计算"_s, u"独立书店"_s, u"鲁迅"_s, u"费曼"_s, u"城市噪声"_s};
    QList<Topic> topics;
    for (int t = 0; t < 200; ++t) {
        Topic topic;
        topic.id = u"topic-%1"_s.arg(t);
        // The first ten topics carry the plain names and later ones add their number, so all 200
        // differ: topic 13 is names[3] followed by "13".
        topic.name = t < names.size() ? names[t] : names[t % names.size()] + QString::number(t);
        topic.kind = u"concept"_s;
        // Topic 0 uses b1 and b5, topic 199 uses b1991 and b1995. The remainder never wraps for
        // 200 topics, so no two links fall on the same block.
        const QString block = u"b%1"_s.arg((t * 10 + 1) % 2000);
        const QString other = u"b%1"_s.arg((t * 10 + 5) % 2000);
        topic.evidence = {Evidence {article.id, article.versionId, block, 0, u"引文"_s}};
        topic.mentions = {Evidence {article.id, article.versionId, other, 0, u"提及"_s}};
        topics.append(topic);
    }
    return {article, topics};
}

// Keeps the event loop running while it waits, which both the page load and the StallProbe timer
// depend on. It gives up after 60 seconds and returns false.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 60000);
}

} // namespace

int main(int argc, char **argv)
{
    // Custom schemes and the shared OpenGL contexts both have to be set up before the application
    // object exists.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    QTemporaryDir folder;
    const auto [article, topics] = longArticle(folder.path());
    const ReaderDocument document {article, article.blocks, {}, topics, true, true, std::nullopt, folder.path()};

    std::vector<double> renders;
    // Kept outside the loop because the baseline serves the page text and pictures of the last
    // round, so at least one round must run.
    ReaderDocument::Page page;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        page = document.render(std::nullopt, std::nullopt, 18, u"light"_s);
        renders.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("article: %d blocks, %d topics, %d pictures, page %.1f MiB\n", int(article.blocks.size()),
        int(topics.size()), int(page.pictures.size()), page.html.toUtf8().size() / 1048576.0);

    // The baseline: the same text and pictures in a bare page of a bare profile.
    const auto bare = [&](double *stall) -> double {
        // The handler is declared before the profile and so outlives it. A profile made without a
        // name keeps its data off the disk, so each call starts without the cache of the one
        // before.
        BareHandler handler;
        handler.html = page.html.toUtf8();
        handler.pictures = page.pictures;
        QWebEngineProfile profile;
        profile.installUrlSchemeHandler("reading-page", &handler);
        profile.installUrlSchemeHandler("reading-image", &handler);
        // The view does not own this page, so it is deleted by hand below.
        auto *pageObject = new QWebEnginePage(&profile);
        auto view = std::make_unique<QWebEngineView>();
        view->setPage(pageObject);
        view->resize(800, 600);
        view->show();
        bool loaded = false;
        QObject::connect(pageObject, &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo &info) {
            // Once true it stays true, so a later loading signal cannot undo it.
            loaded = loaded || info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        });
        StallProbe probe;
        // Profile, page and view already exist here, so the baseline times the load alone.
        QElapsedTimer timer;
        timer.start();
        probe.start();
        pageObject->load(QUrl(u"reading-page://doc/1"_s));
        waitFor([&] { return loaded; });
        const double elapsed = timer.nsecsElapsed() / 1e6;
        *stall = probe.stop();
        // A page must be gone before its profile is. The view goes first, then the page, and the
        // profile follows at the end of the scope.
        view.reset();
        delete pageObject;
        return elapsed;
    };
    const auto reader = [&](double *stall) -> double {
        // The clock starts before the reader is constructed, so building its widgets counts
        // against it, unlike in the baseline. The destructor runs after both values are taken.
        StallProbe probe;
        QElapsedTimer timer;
        timer.start();
        probe.start();
        ArticleReader::Options options;
        options.topics = topics;
        options.canFinish = true;
        options.pictureFolder = folder.path();
        ArticleReader shown(article, options);
        shown.resize(800, 600);
        shown.show();
        // The condition is polled between turns of the event loop, as in the baseline, so both
        // times carry the same small delay.
        waitFor([&] { return shown.webView()->isLoaded(); });
        const double elapsed = timer.nsecsElapsed() / 1e6;
        *stall = probe.stop();
        return elapsed;
    };

    // The engine's first start is not part of either.
    double ignored = 0;
    // One discarded run of each takes the start of the web engine and first-use costs out of the
    // measured rounds.
    bare(&ignored);
    reader(&ignored);

    std::vector<double> bares;
    std::vector<double> readers;
    std::vector<double> stalls;
    std::vector<double> bareStalls;
    // The two alternate within each round, so a machine that slows down during the run affects
    // both sides of the ratio.
    for (int i = 0; i < rounds; ++i) {
        double bareStall = 0;
        bares.push_back(bare(&bareStall));
        bareStalls.push_back(bareStall);
        double stall = 0;
        readers.push_back(reader(&stall));
        stalls.push_back(stall);
    }
    const double b = median(bares);
    const double r = median(readers);
    // Load times are compared by their medians, but the stall goal has to hold in every round, so
    // the worst one is taken.
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    std::printf("B (bare page load)                 %9.1f ms\n", b);
    std::printf("longest stall of the bare page     %9.1f ms\n", *std::max_element(bareStalls.begin(), bareStalls.end()));
    // With B at 100 ms, a reader at 140 ms prints 1.40 B and is ok; exactly 1.5 B still passes.
    std::printf("reader open until loaded           %9.1f ms  %6.2f B  (goal <= 1.5 B) %s\n", r, r / b,
        r / b <= 1.5 ? "ok" : "MISSED");
    std::printf("longest main-thread stall          %9.1f ms            (goal <= 50 ms) %s\n", longest,
        longest <= 50 ? "ok" : "MISSED");
    std::printf("render alone (off the main thread) %9.1f ms\n", median(renders));
    return 0;
}
