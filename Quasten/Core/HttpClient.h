#pragma once

#include "Core/CancelToken.h"
#include "Core/ServiceReply.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class TaskClock;

// The one road of every request to the reading service: the request set up the same way each time
// (no redirect followed, no cache, no cookies), bounded in time and size, and its end sorted into
// one ServiceReply::Outcome. The request layers above decide what each outcome means to them.
class HttpClient
{
public:
    struct Limits {
        // How long the transfer may go without a byte before it fails.
        std::chrono::milliseconds quiet {60'000};
        // How long the whole call may take, however steadily the bytes trickle in.
        std::chrono::milliseconds deadline {120'000};
        // The largest body taken in, counted as it is once inflated; an answer that announces or
        // delivers more is cut off.
        qint64 maxBodyBytes = qint64(1) << 20;
    };

    struct Call {
        QUrl url;
        QByteArray method = "GET";
        // Sent with "Content-Type: application/json"; without it neither body nor header goes out.
        std::optional<QByteArray> json;
        // Sent as "Authorization: Bearer " + token; check it with `usableToken` first.
        std::optional<QString> token;
        Limits limits;
        // Cancelling it aborts the transfer and ends the call with Cancellation.
        std::optional<CancelToken> cancel;
    };

    // `clock` runs each call's deadline; null stands for the system's.
    explicit HttpClient(QNetworkAccessManager *network, TaskClock *clock = nullptr);

    // The clock of the deadlines of calls sent from now on; null restores the system's. It must
    // outlive those calls.
    void setClock(TaskClock *clock) { m_clock = clock; }

    // Never throws for what the service or the network did: that is the outcome. Throws
    // Cancellation when the call was cancelled or the manager went away while it waited.
    QCoro::Task<ServiceReply> send(Call call) const;

    // A token with a control character could end the header early and smuggle in another.
    static bool usableToken(const QString &token);

private:
    QPointer<QNetworkAccessManager> m_network;
    TaskClock *m_clock;
};
