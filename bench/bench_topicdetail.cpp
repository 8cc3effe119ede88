// The topic page of a large topic against the plainest page of the same quotes (one QLabel per
// quote in a column), both laid out at the same width; and a poll that changes one article while
// the page shows, which must cost little and rebuild nothing. Goals are ratios or generous bounds.
#include "Detail/TopicDetail.h"
#include "LibraryGenerator.h"
#include "Views/Theme/Appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Sorts the timings and takes the middle one, so a single slow run does not move the figure: of 5
// runs it is the third smallest, and of an even 4 the upper of the middle two. There must be at
// least one round, as the middle of an empty list does not exist.
double medianMilliseconds(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

constexpr int width = 800;
constexpr int height = 900;
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Appearance::shared().install();
    const int articleCount = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int quoteCount = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    const Snapshot library = LibraryGenerator().snapshot(articleCount, 6);
    Topic topic;
    topic.id = u"bench-topic"_s;
    topic.name = u"大量引文的知识条目"_s;
    topic.kind = u"concept"_s;
    topic.synthesis = u"综合"_s;
    // Both indexes wrap, so there may be more quotes than articles. With the defaults, quotes 0 to
    // 1999 come from articles 0 to 1999, one each.
    for (int index = 0; index < quoteCount; ++index) {
        const Article &article = library.articles.at(index % library.articles.size());
        const ArticleBlock &block = article.blocks.at(index % article.blocks.size());
        topic.evidence.append(Evidence {article.id, article.versionId, block.id, 0, block.text.left(60)});
    }
    std::printf("library: %d articles; topic: %d quotes\n", int(library.articles.size()), quoteCount);

    // The widgets are built and destroyed inside the timed work, here and for the topic page
    // below, so both figures carry the same kind of cost.
    const double bare = medianMilliseconds(rounds, [&] {
        QScrollArea area;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        for (const Evidence &entry : std::as_const(topic.evidence)) {
            auto *label = new QLabel(entry.quote);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        area.setWidgetResizable(true);
        // The scroll area takes ownership of the content, and the labels and layout go with it at
        // the end of each round.
        area.setWidget(content);
        area.resize(width, height);
        // The area is never shown, so the layout has to be run by hand; asking for the height at
        // the width then makes the wrapped labels measure their text.
        column->activate();
        (void)column->totalHeightForWidth(width);
    });
    const double page = medianMilliseconds(rounds, [&] {
        TopicDetail detail(topic, library.articles, library.topics);
        detail.resize(width, height);
        (void)detail.columnGeometry();
    });
    const double ratio = page / bare;
    std::printf("one label per quote %8.1f ms\n", bare);
    std::printf("topic page          %8.1f ms  ratio %.2f (goal <= 3.0) %s\n", page, ratio,
        ratio <= 3.0 ? "ok" : "MISSED");

    TopicDetail detail(topic, library.articles, library.topics);
    detail.resize(width, height);
    QList<Article> polled = library.articles;
    const double poll = medianMilliseconds(rounds, [&] {
        // The title grows each round, so no poll repeats the one before. With the defaults this is
        // article 4999, which the topic does not quote. The first write detaches the list from the
        // library's.
        polled[polled.size() - 1].title += u"·"_s;
        detail.setInputs(topic, polled, library.topics);
    });
    // The constructor's build is the one expected; a higher count means a poll rebuilt the page.
    const bool rebuilt = detail.builds() != 1;
    std::printf("poll, one article   %8.1f ms  (goal < 50 ms, nothing rebuilt) %s\n", poll,
        poll < 50 && !rebuilt ? "ok" : "MISSED");
    // A missed goal shows only in the printed text, not in the exit code.
    return 0;
}
