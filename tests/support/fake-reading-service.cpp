// fake-reading-service --port 4178 --token TOKEN [--generated COUNT] [--advance SECONDS]
//
// Serves a seeded library on 127.0.0.1 so the application can be tried end to end:
//   READING_SERVICE_URL=http://127.0.0.1:4178 READING_TOKEN=TOKEN zarnel
// The library is the built-in sample library, or a generated one of COUNT articles. Captured links
// become pending articles, then ready ones, then get their knowledge, one step every SECONDS.

#include "FakeReadingService.h"
#include "LibraryGenerator.h"

#include "Core/Json.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

// Checks the options, seeds the library, listens, and only then enters the event loop. It ends
// with 2 for arguments it cannot use and with 1 where the sample library or the port fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"fake-reading-service"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"A local reading service with a seeded library, for trials."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port on 127.0.0.1."_s, u"port"_s, u"4178"_s);
    const QCommandLineOption tokenOption(u"token"_s, u"Bearer token the service accepts."_s, u"token"_s);
    const QCommandLineOption generatedOption(
        u"generated"_s, u"Seed a generated library of this many articles instead of the sample."_s, u"count"_s);
    const QCommandLineOption advanceOption(
        u"advance"_s, u"Seconds between steps of captured articles (0: never)."_s, u"seconds"_s, u"3"_s);
    parser.addOptions({portOption, tokenOption, generatedOption, advanceOption});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Port 0 converts well but is refused, since it would mean a port of the system's choosing and
    // not the one asked for. The upper limit keeps the later cast to quint16 from cutting the
    // number: 65537 would become 1.
    if (!ok || port == 0 || port > 65535) {
        std::fputs("fake-reading-service: --port needs a number from 1 to 65535\n", stderr);
        return 2;
    }
    const QString token = parser.value(tokenOption);
    if (token.isEmpty()) {
        std::fputs("fake-reading-service: --token is required\n", stderr);
        return 2;
    }

    FakeReadingService service(token);
    if (parser.isSet(generatedOption)) {
        const int count = parser.value(generatedOption).toInt(&ok);
        // A count of 0 is accepted and asks the generator for no articles; a negative number or
        // text is refused.
        if (!ok || count < 0) {
            std::fputs("fake-reading-service: --generated needs a count\n", stderr);
            return 2;
        }
        service.library().seed(LibraryGenerator().snapshot(count));
    } else {
        // The sample is a resource built into the program, so it opens whatever the working
        // directory is.
        QFile sample(u":/sample.json"_s);
        if (!sample.open(QIODevice::ReadOnly)) {
            std::fputs("fake-reading-service: the sample library is missing\n", stderr);
            return 1;
        }
        try {
            service.library().seed(Json::decode<Snapshot>(sample.readAll()));
        } catch (const DecodingError &error) {
            std::fprintf(stderr, "fake-reading-service: the sample library does not decode: %s\n",
                qPrintable(error.text()));
            return 1;
        }
    }

    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "fake-reading-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }

    const int advance = parser.value(advanceOption).toInt();
    QTimer steps;
    // With 0 the timer stays idle and captured articles keep their state. With the default of 3 it
    // fires every 3000 ms, and each timeout moves the library on by one step.
    if (advance > 0) {
        QObject::connect(&steps, &QTimer::timeout, &service, [&service] { service.library().advance(); });
        steps.start(advance * 1000);
    }

    std::printf("fake-reading-service: serving %lld articles at %s\n",
        qlonglong(service.library().snapshot().articles.size()), qPrintable(service.url()));
    // Output to a pipe is buffered in blocks and exec() keeps the program running, so without the
    // flush a script waiting for this line might not see it.
    std::fflush(stdout);
    return app.exec();
}
