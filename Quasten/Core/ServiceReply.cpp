/*
 * Sorts an answer by its HTTP status, reads the service's own message out of a body, and words the
 * exchanges that brought no answer. answer() leaves `error` at NoError. failureText() looks at
 * `outcome` first and turns to `error` only where that settles nothing.
 */
#include "Core/ServiceReply.h"

#include <QJsonDocument>
#include <QJsonObject>

ServiceReply ServiceReply::answer(int status, QByteArray body)
{
    ServiceReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // isSuccess() reads `status`, so the status must be stored before this test. 204 gives
    // Success, 401 Expired, and 302 or 500 Refused.
    if (reply.isSuccess())
        reply.outcome = Outcome::Success;
    else if (status == 401)
        reply.outcome = Outcome::Expired;
    else
        reply.outcome = Outcome::Refused;
    return reply;
}

std::optional<QString> ServiceReply::errorText(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing member reads as undefined, which is no string: {} and {"error": 5} both give none.
    const QJsonValue text = document.object().value(QLatin1StringView("error"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QString ServiceReply::failureText() const
{
    // A time-out or size limit recorded in `outcome` wins, whatever `error` holds.
    switch (outcome) {
    case Outcome::TimedOut:
        return QStringLiteral("连接澜筑服务超时，请稍后再试");
    case Outcome::TooLarge:
        return QStringLiteral("服务返回的数据过大");
    case Outcome::Success:
    case Outcome::Refused:
    case Outcome::Expired:
    case Outcome::Transport:
        break;
    }
    // Errors without a sentence of their own take the default, so the text is never empty.
    switch (error) {
    case QNetworkReply::NoError:
        return QStringLiteral("服务没有返回 HTTP 响应");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接澜筑服务超时，请稍后再试");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接澜筑服务：连接被拒绝");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("无法连接澜筑服务：找不到服务器");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("澜筑服务意外断开了连接");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("澜筑服务的响应已损坏，请稍后再试");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("无法与澜筑服务建立安全连接");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("网络不可用，请检查网络连接");
    default:
        return QStringLiteral("无法连接澜筑服务，请稍后再试");
    }
}
