/*
 * Runs the program as a child process and turns its end into an exit code and two texts. The wait
 * spins this thread's event loop instead of blocking it, because the child may need answers from
 * here.
 */
#include "CollectLinkRun.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace Qt::StringLiterals;

CollectLinkRun CollectLinkRun::of(const QString &program, const QStringList &arguments, const QString &sessionBus)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!sessionBus.isEmpty())
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, sessionBus);
    process.setProcessEnvironment(environment);
    process.start(program, QStringList {u"--collect-link"_s} + arguments);
    if (!process.waitForStarted(30000))
        return {};
    bool ended = false;
    // A finish that came before this connection is missed by the lambda, so the wait looks at the
    // process state too.
    QObject::connect(&process, &QProcess::finished, &process, [&ended] { ended = true; });
    // A run still going after that is ended below and counts as not run.
    (void)QTest::qWaitFor([&] { return ended || process.state() == QProcess::NotRunning; }, 30000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    CollectLinkRun run;
    // An exit code means something only after a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}
