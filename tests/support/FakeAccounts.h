#pragma once

#include "FakeLibrary.h"
#include "FakeReadingService.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The account side of the fake reading service: every call under "/v1/auth/" with real checks.
// Passwords, e-mail codes, invites, the deletion word, bearer tokens (revoked on sign-out and
// deletion) and the Microsoft browser sign-in with its proof key: "browser/finish" compares the
// SHA-256 of the verifier with the challenge that "browser/start" received. `visit` plays the
// user's browser on the authorization page and returns the callback address.
//
// Attach it with FakeReadingService::setAccounts; tokens it issues are good for the library calls too.
class FakeAccounts
{
public:
    struct User {
        QString userId;
        QString libraryId;
        QString email;
        QString password;
        bool appleLinked = false;
        // The Microsoft identity linked to the account, if any.
        QString microsoftId;
        bool model = false;
    };

    FakeAccounts();

    // The options reply; tests may change it.
    QJsonObject options;
    // Invites that registration accepts while "registration" is "invite".
    QSet<QString> invites;
    // The Microsoft identity the browser signs in as.
    QString microsoftId = QStringLiteral("ms-0001");
    // A link without "confirm" first asks the user to confirm it.
    bool askLinkConsent = true;

    // A user and a token of theirs, as if they had signed in before.
    User addUser(const QString &email, const QString &password);
    QString issueToken(const QString &userId);
    std::optional<User> user(const QString &userId) const;
    std::optional<User> userByEmail(const QString &email) const;
    int userCount() const { return int(m_users.size()); }

    // The last code sent by e-mail to that address for "register" or "reset".
    QString lastCode(const QString &email, const QString &purpose) const;
    bool isRevoked(const QString &token) const { return m_revoked.contains(token); }
    // The user of a bearer header's token; none for a missing, unknown or revoked token.
    std::optional<QString> userOf(const QByteArray &authorization) const;

    // The browser on the authorization page of `authorize`: signs in and comes back to the
    // application's callback address with state and ticket. None for an address that no started
    // sign-in handed out.
    std::optional<QUrl> visit(const QUrl &authorize);

    FakeReply handle(const FakeReadingService::Request &request);

private:
    struct Browser {
        QString challenge;
        QString purpose;
        QString userId; // the signed-in user of a link
    };

    FakeReply loginReply(const User &user);
    FakeReply browserFinish(const FakeReadingService::Request &request, const QJsonObject &body);

    QHash<QString, User> m_users;
    QHash<QString, QString> m_tokens; // token -> user id
    QSet<QString> m_revoked;
    QHash<QString, QString> m_codes; // purpose + "\n" + email -> code
    QHash<QString, Browser> m_started; // state -> sign-in
    QHash<QString, QString> m_tickets; // ticket -> state
    int m_next = 1;
};
