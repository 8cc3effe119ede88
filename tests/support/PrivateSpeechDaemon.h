#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A speech-dispatcher daemon of the test's own: its own socket, configuration (the system's,
// speaking into ALSA's null device) and pid file in a scratch folder, so it neither needs a sound
// card nor meets the user's daemon. Starting it points SPEECHD_ADDRESS at it for this process.
class PrivateSpeechDaemon
{
public:
    PrivateSpeechDaemon();
    ~PrivateSpeechDaemon();

    PrivateSpeechDaemon(const PrivateSpeechDaemon &) = delete;
    PrivateSpeechDaemon &operator=(const PrivateSpeechDaemon &) = delete;

    // Starts the daemon and waits until its socket exists; false with `error()` when it cannot.
    // Again after `kill`, a fresh daemon on the same socket.
    bool start();
    // Ends it at once (SIGKILL), as a crash would.
    void kill();
    // Stops and resumes it (SIGSTOP, SIGCONT): a daemon that accepts and never answers.
    void suspend();
    void resume();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    QString socketPath() const;
    QString error() const { return m_error; }

private:
    bool writeConfiguration();

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_error;
    bool m_suspended = false;
};
