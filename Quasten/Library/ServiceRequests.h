#pragma once

#include "Core/HttpClient.h"
#include "Core/ServiceReply.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

class LibraryStore;
class LibraryStorePrivate;
class QNetworkAccessManager;
class TaskClock;

// The store's one road to the reading service: the HTTP client with the time-outs every call shares,
// and the library calls with their status rules. The account calls go out through `send` with rules
// of their own; everything else comes through `request`.
class ServiceRequests
{
public:
    // Both must outlive this object.
    ServiceRequests(LibraryStorePrivate &store, QNetworkAccessManager *network);
    ServiceRequests(const ServiceRequests &) = delete;
    ServiceRequests &operator=(const ServiceRequests &) = delete;

    // One library call at the store's serviceURL + path, with its token (LibraryStore::request).
    // Returns the body and status of 2xx, 304 and 409 answers and throws for everything else
    // (CaptureRejection, ServiceFailure, TransportFailure when no whole answer came, CoreFailure when
    // nothing was sent, or Cancellation when the store went away). Each call's answer is bounded by
    // what that call can carry, so a faulty service cannot fill the memory.
    QCoro::Task<ServiceReply> request(QString path, QString method, std::optional<QJsonObject> body);
    // One call as it is, through the shared client; the caller sets its address, token and limits.
    QCoro::Task<ServiceReply> send(HttpClient::Call call) const;

    // The time-outs of every request, with the largest body and the whole-call deadline that this
    // kind of call may take.
    HttpClient::Limits limits(qint64 maxBodyBytes, std::chrono::milliseconds deadline) const;

    QNetworkAccessManager *network() const { return m_network; }
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    void setClock(TaskClock *clock) { m_http.setClock(clock); }

private:
    // The library call on the wire: the address and token checks, and the bound of its answer.
    QCoro::Task<ServiceReply> sendLibraryCall(QString path, QString method, std::optional<QJsonObject> body);

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    QNetworkAccessManager *m_network;
    HttpClient m_http;
    int m_timeout = 60000;
    std::optional<std::chrono::milliseconds> m_deadline;
};
