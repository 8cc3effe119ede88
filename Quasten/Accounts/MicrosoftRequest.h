#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

// A Microsoft sign-in or account link that has been started and not finished. Kept only in memory:
// the verifier never reaches the disk or the browser.
struct MicrosoftRequest {
    QUrl url;
    QString state;
    QString verifier;
    // The store's epoch when the sign-in began; finishing is refused once it changed.
    QUuid generation;
    // Link to the signed-in account rather than sign in.
    bool link = false;

    // The ticket that the browser's callback address carries back, after checking that the address is
    // this sign-in's own. Throws CoreFailure "登录请求已失效，请重试。".
    QString ticket(const QUrl &from) const;

    friend bool operator==(const MicrosoftRequest &, const MicrosoftRequest &) = default;
};
