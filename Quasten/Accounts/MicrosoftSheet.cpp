/*
 * Turns a browser launch and its later callback into one awaitable call. open puts a fresh
 * SignInCompletion in m_completion, starts the browser and waits. A callback, a cancel, a newer
 * open and the destructor all end in resolve, which hands over the result and wakes the waiter.
 */
#include "Accounts/MicrosoftSheet.h"

#include "Accounts/BrowserLauncher.h"
#include "Accounts/SignInCompletion.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Shell/InstanceChannel.h"

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

MicrosoftSheet::MicrosoftSheet(QWidget *anchor, BrowserLauncher &launcher, InstanceChannel *channel, QObject *parent)
    : QObject(parent)
    , m_anchor(anchor)
    , m_launcher(launcher)
{
    if (channel)
        connect(channel, &InstanceChannel::signInCallback, this, [this](const QUrl &address) {
            // A callback while nothing waits is dropped.
            if (isWaiting())
                finish(address);
        });
}

MicrosoftSheet::~MicrosoftSheet()
{
    // Without this a waiting open would stay suspended, with nobody left to finish it.
    finish(std::make_exception_ptr(Cancellation()));
}

QCoro::Task<QUrl> MicrosoftSheet::open(QUrl url)
{
    // A sign-in already waiting is replaced: its `open` ends quietly.
    finish(std::make_exception_ptr(Cancellation()));
    const auto completion = std::make_shared<SignInCompletion>();
    // The local pointer keeps the completion alive once resolve has emptied m_completion; after
    // the wait only this local is used, so the sheet may be gone by then.
    m_completion = completion;
    if (!m_launcher.open(url))
        finish(std::make_exception_ptr(CoreFailure(u"无法打开系统浏览器。"_s)));
    // A failed launch has already resolved it, and waiting for a signal that was emitted earlier
    // would never end.
    if (!completion->result())
        co_await qCoro(completion.get(), &SignInCompletion::resolved);
    const SignInCompletion::Result result = *completion->result();
    if (const auto *error = std::get_if<std::exception_ptr>(&result))
        std::rethrow_exception(*error);
    co_return std::get<QUrl>(result);
}

void MicrosoftSheet::finish(QUrl address)
{
    resolve(std::move(address));
}

void MicrosoftSheet::finish(std::exception_ptr error)
{
    resolve(std::move(error));
}

void MicrosoftSheet::resolve(std::variant<QUrl, std::exception_ptr> result)
{
    // Taken out before resuming: a second finish finds nothing.
    const std::shared_ptr<SignInCompletion> completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion->resolve(std::move(result));
}
