/*
 * Answers the account calls of a fake reading service from tables in memory. handle() takes the
 * call's name from the route, works out who is signed in from the Authorization header and picks a
 * branch. Successful sign-ins end in loginReply(), whose token userOf() accepts on later calls. A
 * browser sign-in goes through three steps in order: browser/start files a state, visit() gives a
 * ticket for it, and browser/finish redeems the ticket with the verifier.
 */
#include "FakeAccounts.h"

#include "Library/ServicePaths.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
// The URL alphabet without padding lets the text stand in a query as it is. Its length follows
// from the bytes: 24 give 32 characters, 32 give 43.
QString randomText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Every value of an account call is text; anything else is a malformed request.
std::optional<QJsonObject> textObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    return object;
}

// The password stays out of the reply, and microsoftLinked is derived from whether an identity is
// stored.
QJsonObject accountJson(const FakeAccounts::User &user)
{
    return QJsonObject {{u"userId"_s, user.userId}, {u"libraryId"_s, user.libraryId}, {u"email"_s, user.email},
        {u"appleLinked"_s, user.appleLinked}, {u"microsoftLinked"_s, !user.microsoftId.isEmpty()}};
}

FakeReply noContent()
{
    return FakeReply {204, {}, {}};
}
} // namespace

// handle() sends this object whole for "options" and also reads registration and emailVerification
// from it at each register call, so a changed value alters both.
FakeAccounts::FakeAccounts()
    : options {{u"registration"_s, u"open"_s}, {u"microsoft"_s, true}, {u"model"_s, true},
        {u"provider"_s, u"示例模型"_s}, {u"emailVerification"_s, true}}
{
}

FakeAccounts::User FakeAccounts::addUser(const QString &email, const QString &password)
{
    // One counter numbers the user and the library alike, so user-N owns library-N.
    const int n = m_next++;
    User user {u"user-%1"_s.arg(n), u"library-%1"_s.arg(n), email, password, false, QString(), false};
    m_users.insert(user.userId, user);
    return user;
}

QString FakeAccounts::issueToken(const QString &userId)
{
    const QString token = randomText(24);
    m_tokens.insert(token, userId);
    return token;
}

std::optional<FakeAccounts::User> FakeAccounts::user(const QString &userId) const
{
    const auto it = m_users.constFind(userId);
    return it == m_users.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<FakeAccounts::User> FakeAccounts::userByEmail(const QString &email) const
{
    // Accounts made by a browser sign-in have no address; the first test keeps an empty one from
    // matching them.
    for (const User &user : m_users)
        if (!user.email.isEmpty() && user.email == email)
            return user;
    return std::nullopt;
}

QString FakeAccounts::lastCode(const QString &email, const QString &purpose) const
{
    // Purpose and address form the key together, so a code for registering does not serve for a
    // reset. The result is empty when none was asked for.
    return m_codes.value(purpose + u'\n' + email);
}

// Yields the user only for a token that was issued, is not revoked and whose account still exists.
// The 7 below is the length of "Bearer ".
std::optional<QString> FakeAccounts::userOf(const QByteArray &authorization) const
{
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromUtf8(authorization.mid(7));
    if (token.isEmpty() || m_revoked.contains(token) || !m_tokens.contains(token))
        return std::nullopt;
    const QString userId = m_tokens.value(token);
    return m_users.contains(userId) ? std::optional(userId) : std::nullopt;
}

// Plays the browser's part: reads the state out of the authorize address and returns the callback
// the application would be opened with. A state that browser/start did not file gives nothing.
std::optional<QUrl> FakeAccounts::visit(const QUrl &authorize)
{
    const QString state = QUrlQuery(authorize).queryItemValue(u"state"_s, QUrl::FullyDecoded);
    if (!m_started.contains(state))
        return std::nullopt;
    const QString ticket = randomText(32);
    m_tickets.insert(ticket, state);
    QUrlQuery query;
    query.addQueryItem(u"state"_s, state);
    query.addQueryItem(u"ticket"_s, ticket);
    QUrl callback(u"zarnel://auth/finish"_s);
    callback.setQuery(query);
    return callback;
}

// Each sign-in gets a token of its own, so logging out with one leaves the account's others valid.
FakeReply FakeAccounts::loginReply(const User &user)
{
    QJsonObject reply = accountJson(user);
    reply.insert(u"token"_s, issueToken(user.userId));
    return FakeReply::json(200, reply);
}

FakeReply FakeAccounts::handle(const FakeReadingService::Request &request)
{
    const QByteArray route = request.route();
    const QString call = QString::fromUtf8(route.mid(ServicePaths::auth.size()));
    const std::optional<QString> signedIn = userOf(request.header("Authorization"));
    const auto unauthorized = [] { return FakeReply::error(401, u"登录已失效，请重新登录"_s); };

    if (request.method == "GET") {
        if (call == "options"_L1)
            return FakeReply::json(200, options);
        if (call == "me"_L1)
            return signedIn ? FakeReply::json(200, accountJson(m_users.value(*signedIn))) : unauthorized();
        if (call == "ai"_L1)
            return signedIn ? FakeReply::json(200, QJsonObject {{u"enabled"_s, m_users.value(*signedIn).model}})
                            : unauthorized();
        return FakeReply::error(404, u"没有这个接口"_s);
    }
    if (request.method != "POST")
        return FakeReply::error(405, u"不支持这个请求方法"_s);

    // Logout stands before the body is parsed because it must come without one, and textObject()
    // refuses an empty body.
    if (call == "logout"_L1) {
        if (!request.body.isEmpty())
            return FakeReply::error(400, u"退出请求不应带正文"_s);
        if (!signedIn)
            return unauthorized();
        m_revoked.insert(QString::fromUtf8(request.header("Authorization").mid(7)));
        return noContent();
    }

    const std::optional<QJsonObject> parsed = textObject(request.body);
    if (!parsed || request.header("Content-Type") != "application/json")
        return FakeReply::error(400, u"请求正文必须是只含文本的 JSON 对象"_s);
    const QJsonObject &body = *parsed;
    const auto text = [&body](const char *key) { return body.value(QLatin1StringView(key)).toString(); };

    if (call == "login"_L1) {
        if (text("deviceName").isEmpty())
            return FakeReply::error(400, u"缺少设备名称"_s);
        const std::optional<User> found = userByEmail(text("email"));
        if (!found || found->password != text("password"))
            return FakeReply::error(401, u"邮箱或密码不正确"_s);
        return loginReply(*found);
    }
    if (call == "email-code"_L1) {
        const QString purpose = text("purpose");
        // The invite key has to be present, but its value may be empty.
        if ((purpose != "register"_L1 && purpose != "reset"_L1) || !body.contains(u"invite"_s)
            || text("email").isEmpty())
            return FakeReply::error(400, u"验证码请求无效"_s);
        // The upper bound is exclusive, so a code has six digits, 100000 to 999999. Asking again
        // replaces the earlier code.
        m_codes.insert(
            purpose + u'\n' + text("email"), QString::number(QRandomGenerator::global()->bounded(100000, 1000000)));
        return noContent();
    }
    if (call == "register"_L1) {
        const QString email = text("email");
        if (text("deviceName").isEmpty() || email.isEmpty() || text("password").size() < 8)
            return FakeReply::error(400, u"邮箱或密码不符合要求"_s);
        if (options.value(u"registration"_s).toString() == "closed"_L1)
            return FakeReply::error(403, u"暂不开放注册"_s);
        if (options.value(u"registration"_s).toString() == "invite"_L1 && !invites.contains(text("invite")))
            return FakeReply::error(400, u"邀请码无效"_s);
        const QString key = u"register\n"_s + email;
        if (options.value(u"emailVerification"_s).toBool()
            && (!m_codes.contains(key) || m_codes.value(key) != text("code")))
            return FakeReply::error(400, u"验证码不正确"_s);
        if (userByEmail(email))
            return FakeReply::error(409, u"该邮箱已注册"_s);
        // The code is used up only once every check has passed; a refused registration can be
        // tried again with it.
        m_codes.remove(key);
        return loginReply(addUser(email, text("password")));
    }
    if (call == "reset-password"_L1) {
        const QString key = u"reset\n"_s + text("email");
        const std::optional<User> found = userByEmail(text("email"));
        if (!m_codes.contains(key) || m_codes.value(key) != text("code") || !found)
            return FakeReply::error(400, u"验证码不正确"_s);
        if (text("password").size() < 8)
            return FakeReply::error(400, u"密码太短"_s);
        m_codes.remove(key);
        // The table's entry is changed, since found holds a copy.
        m_users[found->userId].password = text("password");
        return noContent();
    }
    if (call == "ai"_L1) {
        if (!signedIn)
            return unauthorized();
        const QString enabled = text("enabled");
        // The switch travels as text because textObject() turns away JSON booleans.
        if (enabled != "true"_L1 && enabled != "false"_L1)
            return FakeReply::error(400, u"取值无效"_s);
        m_users[*signedIn].model = enabled == "true"_L1;
        return FakeReply::json(200, QJsonObject {{u"enabled"_s, m_users.value(*signedIn).model}});
    }
    if (call == "delete"_L1) {
        if (!signedIn)
            return unauthorized();
        if (text("confirm") != u"删除书库"_s)
            return FakeReply::error(400, u"确认文字不正确"_s);
        m_users.remove(*signedIn);
        for (auto it = m_tokens.constBegin(); it != m_tokens.constEnd(); ++it)
            if (it.value() == *signedIn)
                m_revoked.insert(it.key());
        return noContent();
    }
    if (call == "browser/start"_L1) {
        const QString purpose = text("purpose");
        // The challenge is an unpadded base64url SHA-256 digest: 32 bytes make exactly 43
        // characters.
        const QString challenge = text("challenge");
        if (text("provider") != "microsoft"_L1 || (purpose != "login"_L1 && purpose != "link"_L1)
            || challenge.size() != 43 || text("deviceName").isEmpty())
            return FakeReply::error(400, u"登录请求无效"_s);
        if (purpose == "link"_L1 && !signedIn)
            return unauthorized();
        const QString state = randomText(32);
        // The signed-in user is kept with the state so that browserFinish() can tell whether the
        // same account ends a link; a login without a token stores an empty id.
        m_started.insert(state, Browser {challenge, purpose, signedIn.value_or(QString())});
        QUrl authorize(u"https://login.microsoftonline.com/common/oauth2/v2.0/authorize"_s);
        QUrlQuery query;
        query.addQueryItem(u"client_id"_s, u"fake-client"_s);
        query.addQueryItem(u"state"_s, state);
        authorize.setQuery(query);
        return FakeReply::json(
            200, QJsonObject {{u"url"_s, authorize.toString(QUrl::FullyEncoded)}, {u"state"_s, state}});
    }
    if (call == "browser/finish"_L1)
        return browserFinish(request, body);
    return FakeReply::error(404, u"没有这个接口"_s);
}

// Follows the ticket to its state and on to what browser/start filed, checks the verifier, then
// logs in or links. A reply that only asks for confirmation leaves ticket and state in place, so
// the caller can repeat the call with "confirm"; success removes both.
FakeReply FakeAccounts::browserFinish(const FakeReadingService::Request &request, const QJsonObject &body)
{
    const QString ticket = body.value(u"ticket"_s).toString();
    if (!m_tickets.contains(ticket))
        return FakeReply::error(400, u"登录请求已失效"_s);
    const QString state = m_tickets.value(ticket);
    const Browser started = m_started.value(state);
    // The hash is taken over the verifier's text as sent, not over decoded bytes.
    const QByteArray digest
        = QCryptographicHash::hash(body.value(u"verifier"_s).toString().toUtf8(), QCryptographicHash::Sha256);
    if (QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        != started.challenge)
        return FakeReply::error(400, u"校验码不匹配"_s);
    // Keeps a missing confirm apart from an empty one: when linking, the first may bring the
    // question, the second is refused.
    const std::optional<QString> confirm
        = body.contains(u"confirm"_s) ? std::optional(body.value(u"confirm"_s).toString()) : std::nullopt;

    if (started.purpose == "login"_L1) {
        // The mere presence of the header is refused here, whether or not its token is valid.
        if (request.hasHeader("Authorization"))
            return FakeReply::error(400, u"登录不应带令牌"_s);
        std::optional<User> found;
        for (const User &user : std::as_const(m_users))
            if (user.microsoftId == microsoftId)
                found = user;
        if (!found) {
            // A missing confirm differs from "create" as well, so the first call for an unknown
            // identity gets the question and no account is made.
            if (confirm != u"create"_s)
                return FakeReply::json(200, QJsonObject {{u"confirm"_s, u"create"_s}});
            found = addUser(QString(), QString());
            m_users[found->userId].microsoftId = microsoftId;
            // addUser() returned a copy, so the identity is set on it too; otherwise the reply
            // would say microsoftLinked is false.
            found->microsoftId = microsoftId;
        }
        m_tickets.remove(ticket);
        m_started.remove(state);
        return loginReply(*found);
    }

    const std::optional<QString> signedIn = userOf(request.header("Authorization"));
    // Linking must end under the account that began it; another user's valid token is refused as
    // well.
    if (!signedIn || *signedIn != started.userId)
        return FakeReply::error(401, u"登录已失效，请重新登录"_s);
    if (!confirm && askLinkConsent)
        return FakeReply::json(200, QJsonObject {{u"confirm"_s, u"link"_s}});
    // A confirm that was sent must say "link", even when askLinkConsent is off.
    if (confirm && *confirm != "link"_L1)
        return FakeReply::error(400, u"确认取值无效"_s);
    m_users[*signedIn].microsoftId = microsoftId;
    m_tickets.remove(ticket);
    m_started.remove(state);
    return FakeReply::json(200, QJsonObject {{u"linked"_s, true}});
}
