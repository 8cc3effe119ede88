#include "Core/HttpClient.h"

#include "Core/AccountRedirectPolicy.h"
#include "Core/BackgroundInflater.h"
#include "Core/Cancellation.h"
#include "Core/ContentDecoder.h"
#include "Core/ReceivingBuffer.h"
#include "Core/TaskClock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Qt reports an error status of an answer that arrived whole as an error of its own. Every other
// error means the transfer itself failed, whatever status line came before it broke off.
bool fromStatus(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Why the transfer was cut short here. Shared with the handlers, which live as long as the reply,
// possibly past the end of the call.
struct Cut {
    enum class Reason { None, TooLarge, Broken, Deadline, Cancelled };
    Reason reason = Reason::None;
    bool over = false;
};

// Takes the body as it arrives, a slice per turn of the event loop. Qt hands over whatever piled up
// since the last turn, and copying many megabytes in one go is a stall long enough to be seen. A
// compressed body is inflated on a worker as its slices come, so the bound holds for what it
// becomes and the event loop never waits for the inflating.
struct BodyReader {
    static constexpr qint64 slice = 1 << 20;
    // Waiting: bytes wait, but the room for them is still being made ready, or the inflater is
    // still busy with those before.
    enum class Step { Drained, More, Waiting, TooLarge, Broken };

    ReceivingBuffer body;
    // Bytes as they came over the wire, before inflating.
    qint64 received = 0;
    // The length the answer announced, none when it did not.
    std::optional<qint64> announced;
    std::unique_ptr<BackgroundInflater> inflater;
    bool encodingKnown = false;
    // Slices are being taken turn by turn while the transfer runs.
    bool more = false;

    Step readSlice(QNetworkReply *reply, qint64 maxBytes)
    {
        if (!encodingKnown) {
            encodingKnown = true;
            switch (ContentDecoder::encoding(reply->rawHeader("Content-Encoding"))) {
            case ContentDecoder::Encoding::Identity:
                // Room for the announced length is taken at once: grown step by step, every step
                // moves all that arrived so far, for a whole library a stall of a hundred
                // milliseconds and more. Room that is never written to takes no memory, so an
                // answer that announces a large body and sends little of it still takes little.
                if (announced)
                    body.reserve(qsizetype(std::min(*announced, maxBytes)));
                break;
            case ContentDecoder::Encoding::Compressed:
                inflater = std::make_unique<BackgroundInflater>(maxBytes);
                break;
            case ContentDecoder::Encoding::Unknown:
                return Step::Broken;
            }
        }
        if (inflater) {
            switch (inflater->state()) {
            case BackgroundInflater::State::TooLarge:
                return Step::TooLarge;
            case BackgroundInflater::State::Broken:
                return Step::Broken;
            case BackgroundInflater::State::Going:
                break;
            }
        }
        const qint64 wanted = std::min(reply->bytesAvailable(), slice);
        if (wanted > 0) {
            if (inflater) {
                if (!inflater->acceptsMore())
                    return Step::Waiting;
                QByteArray raw = reply->read(wanted);
                received += raw.size();
                inflater->feed(std::move(raw));
            } else {
                const qint64 room = std::min<qint64>(wanted, body.appendable());
                if (room == 0)
                    return Step::Waiting;
                const qint64 got = std::max<qint64>(reply->read(body.grow(room), room), 0);
                body.shrink(room - got);
                received += got;
            }
        }
        if (body.size() > maxBytes)
            return Step::TooLarge;
        return reply->bytesAvailable() > 0 ? Step::More : Step::Drained;
    }

    // Finishes once a step that answered Waiting may be tried again.
    QFuture<void> ready() const { return inflater ? inflater->idle() : body.roomReady(); }

    // One slice now and, while more waits, another on each following turn (or once the room for it
    // is ready); a body that grew too large or does not inflate is cut off.
    static void takeSome(const std::shared_ptr<BodyReader> &reader, QNetworkReply *reply, qint64 maxBytes,
        const std::function<void(Cut::Reason)> &stop)
    {
        const Step step = reader->readSlice(reply, maxBytes);
        reader->more = step == Step::More || step == Step::Waiting;
        if (step == Step::TooLarge || step == Step::Broken) {
            stop(step == Step::TooLarge ? Cut::Reason::TooLarge : Cut::Reason::Broken);
            return;
        }
        const auto next = [reader, reply, maxBytes, stop] {
            if (reader->more)
                takeSome(reader, reply, maxBytes, stop);
        };
        if (step == Step::Waiting) {
            auto *const watcher = new QFutureWatcher<void>(reply);
            QObject::connect(watcher, &QFutureWatcher<void>::finished, reply, [watcher, next] {
                watcher->deleteLater();
                next();
            });
            watcher->setFuture(reader->ready());
        } else if (reader->more) {
            QTimer::singleShot(0, reply, next);
        }
    }
};

// Waits for the reply to finish or to be deleted unfinished: a manager that goes deletes its
// replies without finishing them, and QCoro 0.8's own wait listens for `finished` alone, so the
// call would never end. After a deletion the call goes on from the event loop, never from inside
// the manager's destructor, where a caller's next request would reach a manager half gone.
struct ReplyEnd {
    QPointer<QNetworkReply> reply;

    bool await_ready() const noexcept { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        auto pending = std::make_shared<std::coroutine_handle<>>(waiting);
        const auto resume = [pending] {
            if (const std::coroutine_handle<> handle = std::exchange(*pending, nullptr))
                handle.resume();
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, resume);
        QObject::connect(reply, &QObject::destroyed, [resume] { QTimer::singleShot(0, resume); });
    }
    void await_resume() const noexcept {}
};

// Started detached beside the transfer: fires once the deadline passed, unless `over` was
// cancelled first (the call ended).
QCoro::Task<> watchDeadline(TaskClock *clock, std::chrono::milliseconds deadline, CancelToken over,
    std::function<void()> fire)
{
    try {
        co_await clock->sleep(deadline, over);
    } catch (...) {
        co_return;
    }
    fire();
}
} // namespace

HttpClient::HttpClient(QNetworkAccessManager *network, TaskClock *clock)
    : m_network(network)
    , m_clock(clock)
{
}

bool HttpClient::usableToken(const QString &token)
{
    for (const QChar c : token)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QCoro::Task<ServiceReply> HttpClient::send(Call call) const
{
    // Nothing of `this` is touched after the wait: the client may have gone with its owner.
    QNetworkAccessManager *const network = m_network;
    TaskClock *const clock = m_clock ? m_clock : &TaskClock::system();
    if (!network || (call.cancel && call.cancel->isCancelled()))
        throw Cancellation();

    QNetworkRequest request(call.url);
    AccountRedirectPolicy::shared().apply(request);
    request.setTransferTimeout(int(call.limits.quiet.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (call.token)
        request.setRawHeader("Authorization", "Bearer " + call.token->toUtf8());
    if (call.json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);
    // Asked for here, Qt leaves the body as it comes and the reader inflates it.
    request.setRawHeader("Accept-Encoding", ContentDecoder::accepted.toByteArray());

    QNetworkReply *const sent = call.json ? network->sendCustomRequest(request, call.method, *call.json)
                                          : network->sendCustomRequest(request, call.method);
    const QPointer<QNetworkReply> reply(sent);
    // Without a bound Qt takes in whatever a fast service sends while the reader waits for its turn;
    // with it, Qt stops reading from the connection until the reader has caught up. Qt 6.4 starts a
    // request with a body only on the next turn, and the transfer it then sets up does not learn
    // of a bound given before: it is given again once that has happened.
    constexpr qint64 readBuffer = 4 * BodyReader::slice;
    sent->setReadBufferSize(readBuffer);
    QMetaObject::invokeMethod(
        sent, [sent] { sent->setReadBufferSize(readBuffer); }, Qt::QueuedConnection);
    const auto cut = std::make_shared<Cut>();
    // The abort runs from the event loop, never inside a handler: it finishes the reply, and the
    // call resumes (and may end) inside the abort.
    const auto stop = [sent, cut](Cut::Reason reason) {
        if (cut->over || cut->reason != Cut::Reason::None)
            return;
        cut->reason = reason;
        QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const qint64 maxBytes = call.limits.maxBodyBytes;
    const auto reader = std::make_shared<BodyReader>();
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [sent, maxBytes, stop, reader] {
        const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            stop(Cut::Reason::TooLarge);
        else if (length.isValid())
            reader->announced = length.toLongLong();
    });
    const std::function<void(Cut::Reason)> cutOff = stop;
    QObject::connect(sent, &QNetworkReply::readyRead, sent, [sent, maxBytes, cutOff, reader, cut] {
        // Once cut off, nothing more is taken in while the abort waits for its turn.
        if (!reader->more && cut->reason == Cut::Reason::None)
            BodyReader::takeSome(reader, sent, maxBytes, cutOff);
    });
    // Counts the bytes on the wire: a compressed body larger than the bound is refused as well.
    QObject::connect(sent, &QNetworkReply::downloadProgress, sent, [maxBytes, stop](qint64 received, qint64) {
        if (received > maxBytes)
            stop(Cut::Reason::TooLarge);
    });
    // Qt's transfer time-out only fires when the transfer goes quiet; a service that sends a byte
    // now and then would hold the call for as long as it likes without this. It runs on the task
    // clock, so tests can pass it without waiting for it.
    const CancelToken over;
    const auto endDeadline = qScopeGuard([over] { over.cancel(); });
    std::function<void()> expire = [reply, stop] {
        if (reply)
            stop(Cut::Reason::Deadline);
    };
    watchDeadline(clock, call.limits.deadline, over, std::move(expire));
    if (call.cancel)
        QObject::connect(call.cancel->notifier(), &CancelTokenState::cancelled, sent, [stop, reader] {
            stop(Cut::Reason::Cancelled);
            // After the transfer the call may still wait for the last bytes to inflate: up to a
            // window of compressed input, seconds of a worker's time and the bound in memory.
            if (reader->inflater)
                reader->inflater->stop();
        });
    // Once the transfer is over the abort has nothing left to cut: the call itself gives up.
    const auto givenUp = [&reply, cancel = call.cancel] { return !reply || (cancel && cancel->isCancelled()); };

    const ReplyEnd end {reply};
    co_await end;
    // The manager deleted its replies on its way out.
    if (!reply)
        throw Cancellation();
    const auto release = qScopeGuard([sent] { sent->deleteLater(); });
    cut->over = true;

    ServiceReply result;
    result.error = sent->error();
    // No answer after all: the body was too large, or did not come whole or readable.
    const auto noAnswer = [&result](ServiceReply::Outcome outcome) {
        result.outcome = outcome;
        if (outcome == ServiceReply::Outcome::Transport)
            result.error = QNetworkReply::ProtocolFailure;
        return result;
    };
    switch (cut->reason) {
    case Cut::Reason::Cancelled:
        throw Cancellation();
    case Cut::Reason::TooLarge:
        co_return noAnswer(ServiceReply::Outcome::TooLarge);
    case Cut::Reason::Broken:
        co_return noAnswer(ServiceReply::Outcome::Transport);
    case Cut::Reason::Deadline:
        result.outcome = ServiceReply::Outcome::TimedOut;
        co_return result;
    case Cut::Reason::None:
        break;
    }
    // Nothing else aborts a transfer, so a cancelled one is Qt's transfer time-out.
    if (result.error == QNetworkReply::OperationCanceledError || result.error == QNetworkReply::TimeoutError) {
        result.outcome = ServiceReply::Outcome::TimedOut;
        co_return result;
    }
    // The status comes first, as Qt flags every 4xx and 5xx as an error as well; but a transfer
    // that broke after its status line brought no answer, and neither did a success or a redirect
    // that Qt still flags (its error 299 for a body it could not read).
    const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()
        || (result.error != QNetworkReply::NoError && (!fromStatus(result.error) || status.toInt() < 400))) {
        result.outcome = ServiceReply::Outcome::Transport;
        co_return result;
    }
    // What is still waiting is taken a slice per turn as well, by this loop alone: the slices taken
    // while the transfer ran stop here, or two would be taken in one turn. (A zero timer, not the
    // task clock: this is no delay, only room for the events queued meanwhile.)
    reader->more = false;
    for (BodyReader::Step step = reader->readSlice(sent, maxBytes); step != BodyReader::Step::Drained;
         step = reader->readSlice(sent, maxBytes)) {
        if (step == BodyReader::Step::TooLarge)
            co_return noAnswer(ServiceReply::Outcome::TooLarge);
        if (step == BodyReader::Step::Broken)
            co_return noAnswer(ServiceReply::Outcome::Transport);
        if (step == BodyReader::Step::Waiting)
            co_await reader->ready();
        else
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (givenUp())
            throw Cancellation();
    }
    if (reader->inflater) {
        co_await reader->inflater->idle();
        if (givenUp())
            throw Cancellation();
        if (reader->inflater->state() == BackgroundInflater::State::TooLarge)
            co_return noAnswer(ServiceReply::Outcome::TooLarge);
        // A compressed stream that does not inflate, or stops before its end, is no body.
        if (reader->inflater->state() == BackgroundInflater::State::Broken || !reader->inflater->complete())
            co_return noAnswer(ServiceReply::Outcome::Transport);
    }
    QByteArray body = reader->inflater ? reader->inflater->take() : reader->body.take();
    // Qt 6.4 takes a connection that closed with the last bytes still unread for the end of the
    // body, even when the body is shorter than it announced. The bytes on the wire are measured,
    // inflated or not.
    const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && status.toInt() != 204 && status.toInt() != 304 && reader->received < length.toLongLong()) {
        result.outcome = ServiceReply::Outcome::Transport;
        result.error = QNetworkReply::RemoteHostClosedError;
        co_return result;
    }
    co_return ServiceReply::answer(status.toInt(), std::move(body));
}
