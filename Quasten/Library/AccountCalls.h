#pragma once

#include "Accounts/LoginOptions.h"
#include "Accounts/MicrosoftRequest.h"
#include "Core/CancelToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

class AppleCredentialProvider;
class LibraryStore;
class LibraryStorePrivate;
class ServiceRequests;

// The account panel's calls under "/v1/auth/", the Microsoft sign-in through the browser and the
// Apple ID check, which the store owns and views reach through LibraryStore::accounts(). Whatever
// they sign in or out ends in the store's installSession; they keep no state of a library.
//
// Each call throws CoreFailure, SessionError, a decoding error, or Cancellation when the library
// changed while it waited. The calls that change the session or erase the library take the caller's
// `cancel`: once it is cancelled (the panel was closed), the answer is dropped and nothing is
// installed or erased.
class AccountCalls
{
public:
    // Both must outlive this object.
    AccountCalls(LibraryStorePrivate &store, ServiceRequests &requests);
    AccountCalls(const AccountCalls &) = delete;
    AccountCalls &operator=(const AccountCalls &) = delete;

    QCoro::Task<LoginOptions> loginOptions();
    // What a service without an options call is assumed to offer.
    static LoginOptions fallbackOptions(const QString &serviceURL);
    QCoro::Task<> loadAccount(CancelToken cancel = CancelToken());
    QCoro::Task<> loginWithEmail(QString email, QString password, CancelToken cancel = CancelToken());
    // Registration; `register` is a keyword in C++.
    QCoro::Task<> registerAccount(
        QString email, QString password, QString invite, QString code, CancelToken cancel = CancelToken());
    QCoro::Task<> sendEmailCode(QString email, QString invite, bool reset);
    QCoro::Task<> resetPassword(QString email, QString password, QString code);
    // Without a value only reads the preference.
    QCoro::Task<bool> modelPreference(std::optional<bool> enabled);
    QCoro::Task<> deleteAccount(CancelToken cancel = CancelToken());
    // Signs this device out locally first, then asks the service to revoke the old token.
    QCoro::Task<> logoutDevice();
    // The device name every sign-in and registration sends.
    static QString deviceName();
    QCoro::Task<MicrosoftRequest> beginMicrosoft(bool link, CancelToken cancel = CancelToken());
    // true: done; false: the service asks the user to confirm the link first.
    QCoro::Task<bool> finishMicrosoft(
        MicrosoftRequest request, QString ticket, bool confirmed, CancelToken cancel = CancelToken());
    // Signs out when the stored Apple user's credential is no longer valid. Never throws.
    QCoro::Task<> checkAppleAuthorization();
    // The provider must outlive the store; null restores the platform's own.
    void setAppleCredentialProvider(AppleCredentialProvider *provider) { m_appleCredentials = provider; }
    // The Apple user the session signed in with, whose credential checkAppleAuthorization asks about.
    const std::optional<QString> &appleUser() const;

private:
    // A JSON body of text values only.
    using Body = QMap<QString, QString>;
    // Cancelling `cancel` aborts the transfer.
    QCoro::Task<QByteArray> authRequest(
        QString path, std::optional<Body> body, bool authenticated, CancelToken cancel = CancelToken());
    QCoro::Task<> acceptLogin(QByteArray data, std::optional<QString> appleUser);

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
    AppleCredentialProvider *m_appleCredentials = nullptr;
};
