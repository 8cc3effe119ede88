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

    friend bool operator==(const MicrosoftRequest &, const MicrosoftRequest &) = default;
};
