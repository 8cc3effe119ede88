#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>

// What became of one exchange with the reading service. Both request layers decide by `outcome`
// first and build their own texts on top: an answer carries its status and whole body; anything
// else brought no answer that may be acted on, whatever status line came before it broke off.
struct ServiceReply {
    enum class Outcome {
        Success,   // a 2xx answer, taken in whole
        Refused,   // any other status, taken in whole (redirects included: none is followed)
        Expired,   // 401: the token is no longer good
        Transport, // no connection, or the transfer broke off (reset, closed early, a broken body)
        TimedOut,  // the transfer went quiet, or the call ran past its deadline
        TooLarge,  // the answer announced or delivered more than the call may take in
    };

    Outcome outcome = Outcome::Transport;
    // 0 when no answer was taken in.
    int status = 0;
    QByteArray body;
    // Qt's own verdict on a transfer that brought no answer.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    // An answer: a status with its whole body.
    static ServiceReply answer(int status, QByteArray body);

    bool answered() const
    {
        return outcome == Outcome::Success || outcome == Outcome::Refused || outcome == Outcome::Expired;
    }
    bool isSuccess() const { return status >= 200 && status <= 299; }

    // The service's own message: the string member "error" of a JSON object body, exactly as sent
    // (an empty string included); none for any other body.
    static std::optional<QString> errorText(const QByteArray &body);

    // What the user sees for an exchange that brought no answer. Qt's own strings are English and
    // may hold addresses, so each kind of failure has a sentence of ours.
    QString failureText() const;
};
