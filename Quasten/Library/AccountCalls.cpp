// The account calls under "/v1/auth/": their own status rules and texts on top of the one HTTP
// client, a JSON body of text values only, and the token only where a call needs it. The Microsoft
// sign-in's verifier stays in the MicrosoftRequest in memory and is sent only to "browser/finish".
#include "Library/AccountCalls.h"

#include "Accounts/AccountReplies.h"
#include "Accounts/AppleCredentialProvider.h"
#include "Accounts/MicrosoftSignIn.h"
#include "Accounts/SessionError.h"
#include "Accounts/UnavailableAppleCredentialProvider.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Core/TransportFailure.h"
#include "Core/UnicodeText.h"
#include "Library/LibraryGuard.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ServiceRequests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString authPrefix = u"/v1/auth/"_s;
const QString notConfirmed = u"本机已退出。服务端未确认撤销，会话到期后将自动失效。"_s;
// Account answers are one small record each.
constexpr qint64 accountReplyBytes = qint64(1) << 20;
constexpr std::chrono::milliseconds accountDeadline = 2min;
} // namespace

AccountCalls::AccountCalls(LibraryStorePrivate &store, ServiceRequests &requests)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
{
}

const std::optional<QString> &AccountCalls::appleUser() const
{
    return d->session.appleUser();
}

QString AccountCalls::deviceName()
{
    return u"Mac"_s;
}

// Returns the body of a successful answer; any other outcome leaves as an exception, so callers
// need no status checks. The arguments are taken by value because the coroutine still uses them
// after it was suspended, when the caller's own may be gone.
QCoro::Task<QByteArray> AccountCalls::authRequest(
    QString path, std::optional<Body> body, bool authenticated, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    // Strict parsing refuses a malformed address, where QUrl's tolerant mode would quietly correct
    // it. The path "me" gives the service address followed by "/v1/auth/me".
    const QUrl url(m_store.serviceURL() + authPrefix + path, QUrl::StrictMode);
    if (!LibrarySession::validServiceURL(m_store.serviceURL()) || !url.isValid() || url.isRelative())
        throw CoreFailure(u"请先保存有效的服务地址。"_s);

    HttpClient::Call call;
    call.url = url;
    call.limits = m_requests.limits(accountReplyBytes, accountDeadline);
    // Its answer is of no use once the library changed: a switch or sign-out cuts it as well.
    call.cancel = CancelToken::either(cancel, d->m_library->calls);
    if (body) {
        QJsonObject object;
        for (auto it = body->constBegin(); it != body->constEnd(); ++it)
            object.insert(it.key(), it.value());
        call.method = "POST";
        call.json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // Both token checks come before the send, so a missing or unusable token costs no request.
    if (authenticated) {
        if (m_store.token().isEmpty())
            throw CoreFailure(u"请先登录澜筑。"_s);
        if (!HttpClient::usableToken(m_store.token()))
            throw CoreFailure(u"访问令牌含有无效字符，请重新登录"_s);
        call.token = m_store.token();
    }

    const ServiceReply answer = co_await m_requests.send(std::move(call));
    // Tested before the answer is looked at: a late answer for the previous library must neither
    // show its error nor mark the new session as expired.
    if (!guard.holds())
        throw Cancellation();
    // A transport failure without a network error has no cause to report, so it gets a text of its
    // own ahead of the general case.
    if (answer.outcome == ServiceReply::Outcome::Transport && answer.error == QNetworkReply::NoError)
        throw CoreFailure(u"未收到服务响应。"_s);
    if (!answer.answered())
        throw TransportFailure(answer);
    if (answer.outcome == ServiceReply::Outcome::Success)
        co_return answer.body;
    // This status gets a fixed text, and whatever the service wrote in the body is not read.
    if (answer.status == 403)
        throw CoreFailure(u"书库服务拒绝了访问，请检查当前网络是否已获准。"_s);
    // Only "me" sent with the token marks the stored session as expired. The same outcome from
    // "login", which carries no token, says nothing about that session and just becomes the
    // SessionError below.
    if (answer.outcome == ServiceReply::Outcome::Expired && authenticated && path == "me"_L1) {
        d->setSessionExpired(true);
        d->session.updateShareDestination();
    }
    // The service's own text wins. Without one, status 500 reads "账号请求失败（HTTP 500）".
    throw SessionError(answer.status,
        ServiceReply::errorText(answer.body)
            .value_or(u"账号请求失败（HTTP "_s + QString::number(answer.status) + u"）"_s));
}

LoginOptions AccountCalls::fallbackOptions(const QString &serviceURL)
{
    // Whole strings are compared, so the built-in address spelled differently counts as another
    // service.
    const bool hosted = serviceURL == LibrarySession::builtInServiceURL();
    return LoginOptions {u"closed"_s, hosted, false, QString(), true, std::nullopt};
}

// Only a SessionError with status 401 or 404 leads to the fallback. A 403 leaves authRequest as a
// CoreFailure and so passes this handler by, as do transport failures and cancellations.
QCoro::Task<LoginOptions> AccountCalls::loginOptions()
{
    QByteArray data;
    try {
        data = co_await authRequest(u"options"_s, std::nullopt, false);
    } catch (const SessionError &error) {
        // A service from before the options call existed.
        if (error.status() == 401 || error.status() == 404)
            co_return fallbackOptions(m_store.serviceURL());
        throw;
    }
    co_return Json::decode<LoginOptions>(data);
}

QCoro::Task<> AccountCalls::loadAccount(CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    if (cancel.isCancelled())
        throw Cancellation();
    const QByteArray data = co_await authRequest(u"me"_s, std::nullopt, true, cancel);
    // Cancelling aborts a running transfer but cannot take back an answer that has already
    // arrived, so `cancel` is asked again before anything is installed.
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    const BookAccount account = Json::decode<BookAccount>(data);
    // Address and token stay the installed ones, so the stored Apple user stays too.
    co_await m_store.installSession(m_store.serviceURL(), m_store.token(), account, std::nullopt);
}

QCoro::Task<> AccountCalls::loginWithEmail(QString email, QString password, CancelToken cancel)
{
    // Made before the first suspension, so that it stands for the library the sign-in was asked
    // for and not one opened while waiting.
    const LibraryGuard guard(&m_store);
    if (cancel.isCancelled())
        throw Cancellation();
    Body body {{u"email"_s, email}, {u"password"_s, password}, {u"deviceName"_s, deviceName()}};
    QByteArray data = co_await authRequest(u"login"_s, std::move(body), false, cancel);
    // The panel that asked was closed meanwhile: a sign-in nobody waits for is not installed.
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await acceptLogin(std::move(data), std::nullopt);
}

// Works like loginWithEmail: the answer to a registration already carries a device session, so no
// separate sign-in follows.
QCoro::Task<> AccountCalls::registerAccount(
    QString email, QString password, QString invite, QString code, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    if (cancel.isCancelled())
        throw Cancellation();
    Body body {{u"email"_s, email}, {u"password"_s, password}, {u"invite"_s, invite}, {u"code"_s, code},
        {u"deviceName"_s, deviceName()}};
    QByteArray data = co_await authRequest(u"register"_s, std::move(body), false, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await acceptLogin(std::move(data), std::nullopt);
}

// Reads the same bytes twice, once for the device token and once for the account. It has no guard
// of its own and installs under the service address set at that moment, so callers must check
// theirs right before calling.
QCoro::Task<> AccountCalls::acceptLogin(QByteArray data, std::optional<QString> appleUser)
{
    const AccountReply::Device device = Json::decode<AccountReply::Device>(data);
    const BookAccount account = Json::decode<BookAccount>(data);
    // An empty token handed to installSession is how logoutDevice signs out, so an answer without
    // one must be refused before it gets there.
    if (device.token.isEmpty() || account.libraryId.isEmpty() || account.userId.isEmpty())
        throw CoreFailure(u"服务返回了无效的设备会话。"_s);
    co_await m_store.installSession(m_store.serviceURL(), device.token, account, appleUser);
}

QCoro::Task<> AccountCalls::sendEmailCode(QString email, QString invite, bool reset)
{
    // For a reset the invite goes out empty, whatever the caller passed; for a registration it is
    // sent as given.
    Body body {{u"email"_s, email}, {u"purpose"_s, reset ? u"reset"_s : u"register"_s},
        {u"invite"_s, reset ? QString() : invite}};
    co_await authRequest(u"email-code"_s, std::move(body), false);
}

// The answer's body is dropped and no session is installed, so a reset does not sign the device
// in.
QCoro::Task<> AccountCalls::resetPassword(QString email, QString password, QString code)
{
    Body body {{u"email"_s, email}, {u"password"_s, password}, {u"code"_s, code}};
    co_await authRequest(u"reset-password"_s, std::move(body), false);
}

// Without a value no body is made, which keeps the call from becoming a POST. A value travels as
// the text "true" or "false", since a Body holds only text. The result is what the service
// answers, not what was asked for.
QCoro::Task<bool> AccountCalls::modelPreference(std::optional<bool> enabled)
{
    std::optional<Body> body;
    if (enabled)
        body = Body {{u"enabled"_s, *enabled ? u"true"_s : u"false"_s}};
    const QByteArray data = co_await authRequest(u"ai"_s, std::move(body), true);
    co_return Json::decode<AccountReply::Preference>(data).enabled;
}

// The local library is erased only after the service reported success: a refusal or a lost
// connection leaves authRequest as an exception, before the erasing starts.
QCoro::Task<> AccountCalls::deleteAccount(CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    if (cancel.isCancelled())
        throw Cancellation();
    Body body {{u"confirm"_s, u"删除书库"_s}};
    co_await authRequest(u"delete"_s, std::move(body), true, cancel);
    // Nothing local is erased for a deletion whose panel was closed before the answer came.
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await m_store.eraseDeletedLibrary();
}

// Does not go through authRequest, which would take the token from the store, where it is gone by
// then, and would treat the sign-out's own change of session as a reason to cancel.
QCoro::Task<> AccountCalls::logoutDevice()
{
    const LibraryGuard guard(&m_store);
    // Address and token are copied first because installing the empty session replaces them, and
    // the revocation still needs both.
    const QString address = m_store.serviceURL();
    const QString oldToken = m_store.token();
    const QUrl url(address + authPrefix + u"logout"_s, QUrl::StrictMode);
    const bool reachable = LibrarySession::validServiceURL(address) && url.isValid() && !url.isRelative();

    // Signed out here first, whatever the service says afterwards.
    co_await m_store.installSession(address, QString(), std::nullopt, std::nullopt);
    if (!reachable)
        co_return;
    // Nothing to revoke without a token; one with control characters cannot go into a header.
    if (oldToken.isEmpty())
        co_return;
    // The store may have been destroyed while the sign-out was awaited, and this object with it,
    // so that is asked before m_requests is used.
    if (!HttpClient::usableToken(oldToken) || guard.storeGone())
        throw CoreFailure(notConfirmed);

    HttpClient::Call call;
    call.url = url;
    call.method = "POST";
    call.token = oldToken;
    call.limits = m_requests.limits(accountReplyBytes, accountDeadline);
    const ServiceReply answer = co_await m_requests.send(std::move(call));
    // 204 confirms the revocation, and with 401 the service no longer accepts the token, so
    // nothing is left to revoke. Any other answer, even a 200, counts as unconfirmed.
    if (!answer.answered() || (answer.status != 204 && answer.status != 401))
        throw CoreFailure(notConfirmed);
}

QCoro::Task<> AccountCalls::checkAppleAuthorization()
{
    if (!appleUser())
        co_return;
    const LibraryGuard guard(&m_store);
    // Static, so that the fallback provider outlives the suspension below.
    static UnavailableAppleCredentialProvider platform;
    AppleCredentialProvider *provider = m_appleCredentials ? m_appleCredentials : &platform;
    std::optional<AppleCredentialState> state;
    try {
        state = co_await provider->credentialState(*appleUser());
    } catch (...) {
        co_return;
    }
    if (!guard.holds() || !state)
        co_return;
    if (*state == AppleCredentialState::Authorized || *state == AppleCredentialState::Other)
        co_return;

    bool failed = false;
    try {
        co_await logoutDevice();
    } catch (...) {
        failed = true;
    }
    // The local sign-out did not happen (the epoch is still ours): the session counts as expired
    // instead. When only the revocation went unconfirmed, the device is signed out already.
    if (failed && guard.holds()) {
        d->setSessionExpired(true);
        d->session.updateShareDestination();
    }
}

QCoro::Task<MicrosoftRequest> AccountCalls::beginMicrosoft(bool link, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    // Travels in the request as its generation, by which finishMicrosoft notices that the library
    // changed while the user was in the browser.
    const QUuid noted = guard.epoch();
    if (cancel.isCancelled())
        throw Cancellation();
    const QString verifier = MicrosoftSignIn::makeVerifier();
    Body body {{u"provider"_s, u"microsoft"_s}, {u"challenge"_s, MicrosoftSignIn::challenge(verifier)},
        {u"deviceName"_s, deviceName()}, {u"purpose"_s, link ? u"link"_s : u"login"_s}};
    // Linking adds to the signed-in account and so needs its token; a plain sign-in goes without
    // one.
    const QByteArray data = co_await authRequest(u"browser/start"_s, std::move(body), link, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    const AccountReply::Start start = Json::decode<AccountReply::Start>(data);
    // Checked before the address is handed out to be opened. The state's length is counted in
    // Unicode scalars, so a character that takes two UTF-16 units counts once.
    if (!MicrosoftSignIn::validAuthorizeAddress(start.url)
        || UnicodeText::scalarCount(start.state) != MicrosoftSignIn::tokenLength)
        throw CoreFailure(u"Microsoft 授权地址无效。"_s);
    co_return MicrosoftRequest {start.url, start.state, verifier, noted, link};
}

// Linking can take two calls. The first, with `confirmed` false, sends no "confirm"; if the
// service answers with "link", the result is false and the caller asks the user. The second sends
// "link", and once the service reports the accounts linked, the account is loaded again and the
// result is true. A plain sign-in sends "create" at once and ends in acceptLogin.
QCoro::Task<bool> AccountCalls::finishMicrosoft(
    MicrosoftRequest request, QString ticket, bool confirmed, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    // The library changed since the sign-in began: whatever it brings belongs to another library.
    if (guard.epoch() != request.generation || cancel.isCancelled())
        throw Cancellation();
    Body body {{u"ticket"_s, ticket}, {u"verifier"_s, request.verifier}};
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
        // Installing the new session changes the library, so holds() could fail here after a
        // sign-in that went well; only the store's own end matters before it is refreshed.
        if (guard.storeGone())
            throw Cancellation();
        co_await m_store.refresh();
        co_return true;
    }
    if (response.confirm) {
        // Only the first request for "link" goes back to the user. Another word, or a request
        // repeated after the user confirmed, ends the attempt, which avoids asking in circles.
        if (!confirmed && *response.confirm == "link"_L1)
            co_return false;
        throw CoreFailure(u"请重新授权。"_s);
    }
    // An answer without "linked" counts as not linked.
    if (response.linked.value_or(false)) {
        co_await loadAccount(cancel);
        co_return true;
    }
    throw CoreFailure(u"未能关联账号。"_s);
}
