#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class InstanceLock;
class QLocalServer;
class QLocalSocket;
class QTimer;

// One running instance per user. The first process takes a lock file and listens on a local socket
// in the user's runtime folder; a second process finds the lock held and hands its argument (the
// browser sign-in's callback address) to the first over the socket, then exits. The lock also keeps
// a second process from opening the same library cache.
//
// Only the user's own processes may talk to the channel: the folder must be the user's alone, the
// socket is created user-only, and every peer's user id is checked. A request is one line of at most
// `maxRequestBytes` that must arrive within `requestTimeLimitMs`; anything else is dropped. A request
// may carry the time its sender stops waiting ("expires", on the boot-time clock all processes
// share): the instance does not act on it after that, so a sender that reported "not taken" is
// never wrong.
// The lock (InstanceLock) never waits on what it finds and takes over a lock whose owner is gone,
// whoever made it; where it cannot, claim() names the cause (problem()).
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        // This process is the running instance and listens.
        Primary,
        // Another process of the user's is the running instance.
        Secondary,
        // No private runtime folder, or the lock or socket could not be made.
        Unavailable,
    };

    static constexpr qsizetype maxRequestBytes = 16 * 1024;
    static constexpr int requestTimeLimitMs = 5000;
    // Peers served at once; the others wait their turn in the listener's queue and the kernel's, so
    // a crowd of peers cannot use up this process's file descriptors. Enough that peers which never
    // send anything (each dropped after `requestTimeLimitMs`) leave room for the ones that do.
    static constexpr int maxServedConnections = 64;
    // The command that carries a browser sign-in's callback address.
    static QString signInCallbackCommand();
    // The command that carries a text holding a link to collect; its answer carries the refusal.
    static QString collectLinkCommand();
    // The command of a second launch without arguments: the running instance shows its window.
    static QString raiseCommand();

    // What the running instance answered.
    struct Answer {
        // The instance took the request.
        bool taken = false;
        // Why it refused a link; empty otherwise.
        QString refusal;
    };

    // Serves the link command: returns why the link was refused, or none when it was taken.
    using LinkHandler = std::function<std::optional<QString>(const QString &text)>;
    void setLinkHandler(LinkHandler handler) { m_linkHandler = std::move(handler); }

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Takes the lock and starts listening, or finds another instance running. Called again after
    // Secondary (the running instance did not answer), it looks afresh.
    Role claim();
    Role role() const { return m_role; }
    // Why the last claim() ended Unavailable: one sentence for the user naming the cause.
    QString problem() const { return m_problem; }
    // The sentence for a runtime folder that is missing or not the user's own.
    static QString folderProblem();

    // $XDG_RUNTIME_DIR when it is the user's own folder closed to others, else a private folder in
    // the temporary folder; none when neither qualifies.
    static std::optional<QString> folder();
    static std::optional<QString> socketPath();

    // From a second process, without taking the lock: hands one command to the running instance
    // and waits for it to take it, at most `requestTimeLimitMs` and a moment for the answer. true
    // when it did. Returns at once when no live process holds the lock.
    static bool forward(const QString &command, const QString &argument);
    // The same, with the instance's answer; none when nobody answered in time. The request
    // expires when the wait ends: what the caller then reports (nothing was taken) stays true.
    static std::optional<Answer> request(const QString &command, const QString &argument);

Q_SIGNALS:
    // A `zarnel:` address that a second process handed over. Nobody listening means nobody waits.
    void signInCallback(const QUrl &address);
    // The program was started again without arguments.
    void raiseRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static std::optional<Answer> exchange(const QString &command, const QString &argument, bool expiring);
    void accept();
    void serve(QLocalSocket *socket);
    // The answer line for one request line.
    QByteArray handle(const QByteArray &line);
    // Listens again when the listener has gone; tries again later while that fails.
    void keepListening();

    Role m_role = Role::Unavailable;
    QString m_problem;
    std::unique_ptr<InstanceLock> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_path;
    QTimer *m_relisten = nullptr;
    int m_served = 0;
    LinkHandler m_linkHandler;
};
