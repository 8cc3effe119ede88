// Strict decoding and encoding of a large library against the bare QJsonDocument parse and write of
// the same bytes. The goals are ratios, so they hold on slower and faster machines alike. Each
// measurement includes releasing what was built, as a caller pays for that too.
#include "Core/Json.h"
#include "Library/Snapshot.h"
#include "LibraryGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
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
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int articles = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    const Snapshot library = LibraryGenerator().snapshot(articles);
    const QByteArray bytes = Json::encode(library);
    std::printf("library: %d articles, %d topics, %.1f MiB of JSON\n", int(library.articles.size()),
        int(library.topics.size()), bytes.size() / 1048576.0);

    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    volatile qsizetype sink = 0;
    const double bareParse
        = medianMilliseconds(rounds, [&] { sink = sink + QJsonDocument::fromJson(bytes).object().size(); });
    const double strictDecode
        = medianMilliseconds(rounds, [&] { sink = sink + Json::decode<Snapshot>(bytes).articles.size(); });
    const double bareWrite
        = medianMilliseconds(rounds, [&] { sink = sink + parsed.toJson(QJsonDocument::Compact).size(); });
    const double encode = medianMilliseconds(rounds, [&] { sink = sink + Json::encode(library).size(); });

    const double decodeRatio = strictDecode / bareParse;
    const double encodeRatio = encode / bareWrite;
    std::printf("bare parse    %8.1f ms\n", bareParse);
    std::printf("strict decode %8.1f ms  ratio %.2f (goal <= 1.0) %s\n", strictDecode, decodeRatio,
        decodeRatio <= 1.0 ? "ok" : "MISSED");
    std::printf("bare write    %8.1f ms\n", bareWrite);
    std::printf("encode        %8.1f ms  ratio %.2f (goal <= 2.0) %s\n", encode, encodeRatio,
        encodeRatio <= 2.0 ? "ok" : "MISSED");
    return 0;
}
