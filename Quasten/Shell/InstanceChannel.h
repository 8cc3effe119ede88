#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per user. The first process takes a lock file and listens on a local socket
// in the user's runtime folder; a second process finds the lock held and hands its argument (the
// browser sign-in's callback address) to the first over the socket, then exits. The lock also keeps
// a second process from opening the same library cache.
//
// Only the user's own processes may talk to the channel: the folder must be the user's alone, the
// socket is created user-only, and every peer's user id is checked. A request is one line of at most
// `maxRequestBytes` that must arrive within `requestTimeLimitMs`; anything else is dropped.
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
    // The command that carries a browser sign-in's callback address.
    static QString signInCallbackCommand();

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Takes the lock and starts listening, or finds another instance running.
    Role claim();
    Role role() const { return m_role; }

    // $XDG_RUNTIME_DIR when it is the user's own folder closed to others, else a private folder in
    // the temporary folder; none when neither qualifies.
    static std::optional<QString> folder();
    static std::optional<QString> socketPath();

    // From a second process: hands one command to the running instance and waits, at most
    // `requestTimeLimitMs`, for it to take it. true when it did.
    static bool forward(const QString &command, const QString &argument);

Q_SIGNALS:
    // A `zarnel:` address that a second process handed over. Nobody listening means nobody waits.
    void signInCallback(const QUrl &address);

private:
    void accept();
    // true when the request was understood.
    bool handle(const QByteArray &line);

    Role m_role = Role::Unavailable;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
