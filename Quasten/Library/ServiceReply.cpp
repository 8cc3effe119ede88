/*
 * Finds the words for a service call that failed: the message inside an answer's body, or a fixed
 * sentence picked by network error.
 */
#include "Library/ServiceReply.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<QString> ServiceReply::errorText(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A top-level array parses without error, so [] is turned away only by the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing member yields an undefined value, which fails the string test just as a number
    // does.
    const QJsonValue text = document.object().value(QLatin1StringView("error"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QString ServiceReply::transportFailureText(QNetworkReply::NetworkError error, bool timedOut)
{
    // An aborted transfer reports OperationCanceledError, so without the flag a time-out ended by
    // abort would get the default sentence.
    if (timedOut || error == QNetworkReply::TimeoutError)
        return QStringLiteral("连接澜筑服务超时，请稍后再试");
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接澜筑服务：连接被拒绝");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("无法连接澜筑服务：找不到服务器");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("澜筑服务意外断开了连接");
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
