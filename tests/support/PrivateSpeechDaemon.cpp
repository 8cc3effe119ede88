/*
 * Runs speech-dispatcher as a child process on files in a scratch folder. start() prepares the
 * configuration once, launches the program and polls for its socket file, the sign that it is
 * ready. Suspending and resuming work by signals to the child, and m_suspended remembers a stop so
 * that kill() and resume() know to continue it. Failures in start() leave their reason in m_error.
 */
#include "PrivateSpeechDaemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator files(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // The path below `from` is kept, so subfolders come out the same; QFile::copy() does not
        // overwrite, so an existing target fails the copy.
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

PrivateSpeechDaemon::PrivateSpeechDaemon()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

PrivateSpeechDaemon::~PrivateSpeechDaemon()
{
    // Runs before the members are destroyed, so the daemon has ended when m_folder deletes the
    // files it uses.
    kill();
}

QString PrivateSpeechDaemon::socketPath() const
{
    return m_folder.filePath(u"sock"_s);
}

bool PrivateSpeechDaemon::writeConfiguration()
{
    const QString configuration = m_folder.filePath(u"conf"_s);
    // A restart finds the folder of the first start and keeps it, so the audio lines are not
    // appended again.
    if (QFileInfo::exists(configuration))
        return true;
    if (!copyFolder(u"/etc/speech-dispatcher"_s, configuration)) {
        m_error = u"cannot copy /etc/speech-dispatcher"_s;
        return false;
    }
    QFile file(configuration + u"/speechd.conf"_s);
    if (!file.open(QIODevice::Append) || file.write("\nAudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n") < 0) {
        m_error = u"cannot write speechd.conf"_s;
        return false;
    }
    return true;
}

bool PrivateSpeechDaemon::start()
{
    if (running())
        return true;
    const QString program = QStandardPaths::findExecutable(u"speech-dispatcher"_s);
    if (program.isEmpty()) {
        m_error = u"speech-dispatcher is not installed"_s;
        return false;
    }
    if (!m_folder.isValid() || !writeConfiguration())
        return false;
    // A killed daemon leaves its socket file behind, and the wait below would take that for the
    // new daemon's.
    QFile::remove(socketPath());
    // -s: stays in the foreground as our child; -t 0: never quits for want of clients. The pid file
    // of its own lets it run beside the user's daemon, which would otherwise refuse a second one.
    m_process.start(program, {u"-s"_s, u"-t"_s, u"0"_s, u"-c"_s, u"unix_socket"_s, u"-S"_s, socketPath(), u"-C"_s,
                              m_folder.filePath(u"conf"_s), u"-P"_s, m_folder.filePath(u"pid"_s)});
    if (!m_process.waitForStarted()) {
        m_error = u"speech-dispatcher did not start: "_s + m_process.errorString();
        return false;
    }
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(socketPath()));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(socketPath())) {
        // Checked in each round, so a daemon that quits early is reported at once with its status
        // instead of after the full 30 s.
        if (m_process.state() == QProcess::NotRunning) {
            m_error = u"speech-dispatcher exited at start with status %1"_s.arg(m_process.exitCode());
            return false;
        }
        if (waited.hasExpired(30000)) {
            m_error = u"speech-dispatcher made no socket within 30 s"_s;
            kill();
            return false;
        }
        // Lets QProcess notice the child's exit; without it state() could go on saying that it
        // runs.
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

void PrivateSpeechDaemon::kill()
{
    if (!running())
        return;
    // SIGKILL comes before SIGCONT, so a stopped daemon does not get to run on in between. Both
    // precede waitForFinished(), after which processId() is 0, and a signal to process 0 would go
    // to the test's whole process group.
    m_process.kill();
    if (m_suspended)
        ::kill(pid_t(m_process.processId()), SIGCONT);
    m_suspended = false;
    m_process.waitForFinished();
}

void PrivateSpeechDaemon::suspend()
{
    // The flag is set only when the signal was delivered, so resume() continues just what was
    // stopped here.
    if (running() && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0)
        m_suspended = true;
}

void PrivateSpeechDaemon::resume()
{
    if (running() && m_suspended && ::kill(pid_t(m_process.processId()), SIGCONT) == 0)
        m_suspended = false;
}
