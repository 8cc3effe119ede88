// The account calls under "/v1/auth/": their own status rules and texts on top of the one HTTP
// client, a JSON body of text values only, and the token only where a call needs it.
#include "Accounts/AccountReplies.h"
#include "Accounts/AppleCredentialProvider.h"
#include "Accounts/SessionError.h"
#include "Accounts/UnavailableAppleCredentialProvider.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Core/TransportFailure.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"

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

QString LibraryStore::deviceName()
{
    return u"Mac"_s;
}

QCoro::Task<QByteArray> LibraryStore::authRequest(
    QString path, std::optional<AccountBody> body, bool authenticated, CancelToken cancel)
{
    const LibraryGuard guard(this);
    const QUrl url(m_serviceURL + authPrefix + path, QUrl::StrictMode);
    if (!validServiceURL(m_serviceURL) || !url.isValid() || url.isRelative())
        throw CoreFailure(u"请先保存有效的服务地址。"_s);

    HttpClient::Call call;
    call.url = url;
    call.limits = requestLimits(accountReplyBytes, accountDeadline);
    call.cancel = cancel;
    if (body) {
        QJsonObject object;
        for (auto it = body->constBegin(); it != body->constEnd(); ++it)
            object.insert(it.key(), it.value());
        call.method = "POST";
        call.json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    if (authenticated) {
        if (m_token.isEmpty())
            throw CoreFailure(u"请先登录澜筑。"_s);
        if (!HttpClient::usableToken(m_token))
            throw CoreFailure(u"访问令牌含有无效字符，请重新登录"_s);
        call.token = m_token;
    }

    const ServiceReply answer = co_await m_http.send(std::move(call));
    if (!guard.holds())
        throw Cancellation();
    if (answer.outcome == ServiceReply::Outcome::Transport && answer.error == QNetworkReply::NoError)
        throw CoreFailure(u"未收到服务响应。"_s);
    if (!answer.answered())
        throw TransportFailure(answer);
    if (answer.outcome == ServiceReply::Outcome::Success)
        co_return answer.body;
    if (answer.status == 403)
        throw CoreFailure(u"书库服务拒绝了访问，请检查当前网络是否已获准。"_s);
    if (answer.outcome == ServiceReply::Outcome::Expired && authenticated && path == "me"_L1) {
        setSessionExpired(true);
        updateShareDestination();
    }
    throw SessionError(answer.status,
        ServiceReply::errorText(answer.body)
            .value_or(u"账号请求失败（HTTP "_s + QString::number(answer.status) + u"）"_s));
}

LibraryStore::LoginOptions LibraryStore::fallbackOptions(const QString &serviceURL)
{
    return LoginOptions {u"closed"_s, serviceURL == builtInServiceURL(), false, QString(), true, std::nullopt};
}

QCoro::Task<LibraryStore::LoginOptions> LibraryStore::loginOptions()
{
    QByteArray data;
    try {
        data = co_await authRequest(u"options"_s, std::nullopt, false);
    } catch (const SessionError &error) {
        // A service from before the options call existed.
        if (error.status() == 401 || error.status() == 404)
            co_return fallbackOptions(m_serviceURL);
        throw;
    }
    co_return Json::decode<LoginOptions>(data);
}

QCoro::Task<> LibraryStore::loadAccount(CancelToken cancel)
{
    const LibraryGuard guard(this);
    if (cancel.isCancelled())
        throw Cancellation();
    const QByteArray data = co_await authRequest(u"me"_s, std::nullopt, true, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    const BookAccount account = Json::decode<BookAccount>(data);
    // Address and token stay the installed ones, so the stored Apple user stays too.
    co_await installSession(m_serviceURL, m_token, account, std::nullopt);
}

QCoro::Task<> LibraryStore::loginWithEmail(QString email, QString password, CancelToken cancel)
{
    const LibraryGuard guard(this);
    if (cancel.isCancelled())
        throw Cancellation();
    AccountBody body {{u"email"_s, email}, {u"password"_s, password}, {u"deviceName"_s, deviceName()}};
    QByteArray data = co_await authRequest(u"login"_s, std::move(body), false, cancel);
    // The panel that asked was closed meanwhile: a sign-in nobody waits for is not installed.
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await acceptLogin(std::move(data), std::nullopt);
}

QCoro::Task<> LibraryStore::registerAccount(
    QString email, QString password, QString invite, QString code, CancelToken cancel)
{
    const LibraryGuard guard(this);
    if (cancel.isCancelled())
        throw Cancellation();
    AccountBody body {{u"email"_s, email}, {u"password"_s, password}, {u"invite"_s, invite}, {u"code"_s, code},
        {u"deviceName"_s, deviceName()}};
    QByteArray data = co_await authRequest(u"register"_s, std::move(body), false, cancel);
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await acceptLogin(std::move(data), std::nullopt);
}

QCoro::Task<> LibraryStore::acceptLogin(QByteArray data, std::optional<QString> appleUser)
{
    const AccountReply::Device device = Json::decode<AccountReply::Device>(data);
    const BookAccount account = Json::decode<BookAccount>(data);
    if (device.token.isEmpty() || account.libraryId.isEmpty() || account.userId.isEmpty())
        throw CoreFailure(u"服务返回了无效的设备会话。"_s);
    co_await installSession(m_serviceURL, device.token, account, appleUser);
}

QCoro::Task<> LibraryStore::sendEmailCode(QString email, QString invite, bool reset)
{
    AccountBody body {{u"email"_s, email}, {u"purpose"_s, reset ? u"reset"_s : u"register"_s},
        {u"invite"_s, reset ? QString() : invite}};
    co_await authRequest(u"email-code"_s, std::move(body), false);
}

QCoro::Task<> LibraryStore::resetPassword(QString email, QString password, QString code)
{
    AccountBody body {{u"email"_s, email}, {u"password"_s, password}, {u"code"_s, code}};
    co_await authRequest(u"reset-password"_s, std::move(body), false);
}

QCoro::Task<bool> LibraryStore::modelPreference(std::optional<bool> enabled)
{
    std::optional<AccountBody> body;
    if (enabled)
        body = AccountBody {{u"enabled"_s, *enabled ? u"true"_s : u"false"_s}};
    const QByteArray data = co_await authRequest(u"ai"_s, std::move(body), true);
    co_return Json::decode<AccountReply::Preference>(data).enabled;
}

QCoro::Task<> LibraryStore::deleteAccount(CancelToken cancel)
{
    const LibraryGuard guard(this);
    if (cancel.isCancelled())
        throw Cancellation();
    AccountBody body {{u"confirm"_s, u"删除书库"_s}};
    co_await authRequest(u"delete"_s, std::move(body), true, cancel);
    // Nothing local is erased for a deletion whose panel was closed before the answer came.
    if (!guard.holds() || cancel.isCancelled())
        throw Cancellation();
    co_await eraseDeletedLibrary();
}

QCoro::Task<> LibraryStore::logoutDevice()
{
    const LibraryGuard guard(this);
    const QString address = m_serviceURL;
    const QString oldToken = m_token;
    const QUrl url(address + authPrefix + u"logout"_s, QUrl::StrictMode);
    const bool reachable = validServiceURL(address) && url.isValid() && !url.isRelative();

    // Signed out here first, whatever the service says afterwards.
    co_await installSession(address, QString(), std::nullopt, std::nullopt);
    if (!reachable)
        co_return;
    // Nothing to revoke without a token; one with control characters cannot go into a header.
    if (oldToken.isEmpty())
        co_return;
    if (!HttpClient::usableToken(oldToken)  || guard.storeGone())
        throw CoreFailure(notConfirmed);

    HttpClient::Call call;
    call.url = url;
    call.method = "POST";
    call.token = oldToken;
    call.limits = requestLimits(accountReplyBytes, accountDeadline);
    const ServiceReply answer = co_await m_http.send(std::move(call));
    if (!answer.answered() || (answer.status != 204 && answer.status != 401))
        throw CoreFailure(notConfirmed);
}

QCoro::Task<> LibraryStore::checkAppleAuthorization()
{
    if (!m_appleUser)
        co_return;
    const LibraryGuard guard(this);
    static UnavailableAppleCredentialProvider platform;
    AppleCredentialProvider *provider = m_appleCredentials ? m_appleCredentials : &platform;
    std::optional<AppleCredentialState> state;
    try {
        state = co_await provider->credentialState(*m_appleUser);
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
        setSessionExpired(true);
        updateShareDestination();
    }
}
