// Microsoft sign-in and account linking through the browser: start and finish of the code exchange.
// The verifier stays in the MicrosoftRequest in memory and is sent only to "browser/finish".
#include "Accounts/AccountReplies.h"
#include "Accounts/MicrosoftSignIn.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Core/UnicodeText.h"

using namespace Qt::StringLiterals;

// Runs the two halves of a browser sign-in as coroutines. The first half makes a verifier, sends
// only its challenge to "browser/start" and returns a MicrosoftRequest; the second needs that
// request back, together with a ticket, and trades the ticket and verifier at "browser/finish".
// The request also carries the library epoch noted at the beginning, so a finish after a switch is
// cancelled before anything is sent. A LibraryGuard and the cancel token are checked again once
// each service answer arrives.
QCoro::Task<MicrosoftRequest> LibraryStore::beginMicrosoft(bool link, CancelToken cancel)
{
    const LibraryGuard guard(this);
    const QUuid noted = guard.epoch();
    if (cancel.isCancelled())
        throw Cancellation();
    const QString verifier = MicrosoftSignIn::makeVerifier();
    AccountBody body {{u"provider"_s, u"microsoft"_s}, {u"challenge"_s, MicrosoftSignIn::challenge(verifier)},
        {u"deviceName"_s, deviceName()}, {u"purpose"_s, link ? u"link"_s : u"login"_s}};
    const QByteArray data = co_await authRequest(u"browser/start"_s, std::move(body), link, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    const AccountReply::Start start = Json::decode<AccountReply::Start>(data);
    if (!MicrosoftSignIn::validAuthorizeAddress(start.url)
        || UnicodeText::scalarCount(start.state) != MicrosoftSignIn::tokenLength)
        throw CoreFailure(u"Microsoft 授权地址无效。"_s);
    co_return MicrosoftRequest {start.url, start.state, verifier, noted, link};
}

// Returns true once signed in or linked. False comes only from an unconfirmed link whose answer
// asks for confirm "link"; the caller can then call again with `confirmed` set, which adds that
// key to the body.
QCoro::Task<bool> LibraryStore::finishMicrosoft(
    MicrosoftRequest request, QString ticket, bool confirmed, CancelToken cancel)
{
    const LibraryGuard guard(this);
    // The library changed since the sign-in began: whatever it brings belongs to another library.
    if (guard.epoch() != request.generation || cancel.isCancelled())
        throw Cancellation();
    AccountBody body {{u"ticket"_s, ticket}, {u"verifier"_s, request.verifier}};
    if (!request.link)
        body.insert(u"confirm"_s, u"create"_s);
    else if (confirmed)
        body.insert(u"confirm"_s, u"link"_s);
    const QByteArray data = co_await authRequest(u"browser/finish"_s, std::move(body), request.link, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    const AccountReply::Response response = Json::decode<AccountReply::Response>(data);

    if (!request.link) {
        if (response.confirm)
            throw CoreFailure(u"请重新授权。"_s);
        co_await acceptLogin(data, std::nullopt);
        if (guard.storeGone())
            throw Cancellation();
        co_await refresh();
        co_return true;
    }
    if (response.confirm) {
        // With `confirmed` already set, another request for "link" falls to the throw, so the
        // question is not put twice.
        if (!confirmed && *response.confirm == "link"_L1)
            co_return false;
        throw CoreFailure(u"请重新授权。"_s);
    }
    // A missing `linked` counts as false and ends in the failure below.
    if (response.linked.value_or(false)) {
        co_await loadAccount(cancel);
        co_return true;
    }
    throw CoreFailure(u"未能关联账号。"_s);
}
