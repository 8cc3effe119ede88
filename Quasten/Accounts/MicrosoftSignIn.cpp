/*
 * Makes the verifier and challenge of a sign-in and decides whether an authorization address is
 * acceptable.
 */
#include "Accounts/MicrosoftSignIn.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

using namespace Qt::StringLiterals;

QString MicrosoftSignIn::base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString MicrosoftSignIn::makeVerifier()
{
    // Eight 32-bit words are 32 bytes; base64 makes 44 characters of them, and dropping the one
    // padding sign leaves 43.
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return base64Url(bytes);
}

QString MicrosoftSignIn::challenge(const QString &verifier)
{
    // Hashes the verifier's text, not the random bytes behind it. The digest is 32 bytes too, so
    // the challenge also has 43 characters.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString MicrosoftSignIn::identityHost()
{
    return QStringLiteral(QUASTEN_MICROSOFT_LOGIN_HOST);
}

bool MicrosoftSignIn::validAuthorizeAddress(const QUrl &url)
{
    // port() is -1 only when the address names no port, so even an explicit :443 is refused.
    return url.isValid() && url.scheme() == "https"_L1 && url.host() == identityHost()
        && url.path(QUrl::FullyEncoded) == "/common/oauth2/v2.0/authorize"_L1 && url.userInfo().isEmpty()
        && url.port() == -1;
}
