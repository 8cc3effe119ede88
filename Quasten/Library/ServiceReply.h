#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>

// One answer of the reading service: the raw body and the HTTP status, read before Qt's error()
// (Qt flags every 4xx and 5xx as an error). Both request layers read service errors through here.
struct ServiceReply {
    QByteArray body;
    int status = 0;

    bool isSuccess() const { return status >= 200 && status <= 299; }

    // The service's own message: the string member "error" of a JSON object body, exactly as sent
    // (an empty string included); none for any other body.
    static std::optional<QString> errorText(const QByteArray &body);

    // What the user sees for a request that got no HTTP answer at all. Qt's own strings are English
    // and may hold addresses, so each kind of failure has a sentence of ours.
    static QString transportFailureText(QNetworkReply::NetworkError error, bool timedOut);
};
