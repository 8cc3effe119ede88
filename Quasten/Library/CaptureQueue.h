#pragma once

#include "Library/PageCapture.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>

class LibraryStore;
class LibraryStorePrivate;
class ServiceRequests;

// The store's capture queue: links saved on this device until the service accepts or refuses
// them, the links the share helper left in the inbox, and the page captured on this device that
// goes with a link. The queue itself is published by the store (`queuedCount`, `captureReceipt`).
class CaptureQueue
{
public:
    // What the queue keeps of one library. LibraryState holds it, so a switch of library forgets
    // the sends of the old one.
    struct State {
        // Operation ids of captures being sent.
        QSet<QString> sending;
    };

    // Both must outlive this object.
    CaptureQueue(LibraryStorePrivate &store, ServiceRequests &requests);
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue &) = delete;
    CaptureQueue &operator=(const CaptureQueue &) = delete;

    // Saves one link: true when it is queued on disk or already accepted (LibraryStore::capture).
    QCoro::Task<bool> capture(QString link);
    // Asks the service to capture one failed article again; failures go to statusMessage.
    QCoro::Task<> retry(QString articleId);
    // What captures a page on this device; without one, links go to the service without a page.
    void setPageCapture(std::unique_ptr<PageCapture> capture);

    // Queues one link on disk; a link already queued keeps its operation. Throws CoreFailure.
    void enqueue(const QString &link);
    // Sends the queued entry of `link`, and takes it off the queue once the service answered. Does
    // nothing when it is not queued, already being sent, or the library changed. Throws what a
    // request throws (the service's refusal as CaptureRejection, after taking the link off), and
    // Cancellation when the store went.
    QCoro::Task<> send(QString link, QUuid scope);
    // The page captured on this device to go with a capture of `link`, as the body's members; empty
    // when there is none. Never throws.
    QCoro::Task<QJsonObject> captureBody(QString link, QUuid scope, bool retry);
    // Moves the links the share helper left for the open library into the queue (none while the
    // cache folder is set from outside, which no share helper knows of). Returns what the user is
    // to be told, empty when all went well. Never throws.
    QString drainShareInbox();

private:
    // The open library's state.
    State &state() const;
    // Writes the queue under "captures", then publishes it; a failed write publishes nothing.
    void store(QMap<QString, QString> captureIDs);

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
    std::unique_ptr<PageCapture> m_pageCapture;
};
