#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The proof-key code exchange of the Microsoft sign-in (the S256 method) and the check of the
// authorization address the service hands out. The verifier is made fresh for every sign-in and only
// ever kept in memory.
class MicrosoftSignIn
{
public:
    // 32 bytes from the system's secure random generator, URL-safe base64 without padding: 43
    // characters.
    static QString makeVerifier();
    // SHA-256 of the verifier's UTF-8 bytes, encoded like the verifier.
    static QString challenge(const QString &verifier);
    // URL-safe base64 without padding.
    static QString base64Url(const QByteArray &bytes);

    // The Microsoft identity platform's sign-in host, fixed when the program is built.
    static QString identityHost();
    // An https address of exactly the identity host and the authorize path, without user or port.
    static bool validAuthorizeAddress(const QUrl &url);

    // How long the state and the ticket of a sign-in are.
    static constexpr qsizetype tokenLength = 43;
};
