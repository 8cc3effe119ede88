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
class ServiceRequests;

// The account panel's calls under "/v1/auth/", the Microsoft sign-in through the browser and the
// Apple ID check, on behalf of the store: whatever they sign in or out ends in the store's
// installSession. They keep no state of a library; the store's methods of the same names describe
// each call.
class AccountCalls
{
public:
    // Both must outlive this object.
    AccountCalls(LibraryStore &store, ServiceRequests &requests);
    AccountCalls(const AccountCalls &) = delete;
    AccountCalls &operator=(const AccountCalls &) = delete;

    QCoro::Task<LoginOptions> loginOptions();
    static LoginOptions fallbackOptions(const QString &serviceURL);
    QCoro::Task<> loadAccount(CancelToken cancel);
    QCoro::Task<> loginWithEmail(QString email, QString password, CancelToken cancel);
    QCoro::Task<> registerAccount(QString email, QString password, QString invite, QString code, CancelToken cancel);
    QCoro::Task<> sendEmailCode(QString email, QString invite, bool reset);
    QCoro::Task<> resetPassword(QString email, QString password, QString code);
    QCoro::Task<bool> modelPreference(std::optional<bool> enabled);
    QCoro::Task<> deleteAccount(CancelToken cancel);
    QCoro::Task<> logoutDevice();
    // The device name every sign-in and registration sends.
    static QString deviceName();
    QCoro::Task<MicrosoftRequest> beginMicrosoft(bool link, CancelToken cancel);
    QCoro::Task<bool> finishMicrosoft(MicrosoftRequest request, QString ticket, bool confirmed, CancelToken cancel);
    QCoro::Task<> checkAppleAuthorization();
    // Null restores the platform's own provider.
    void setAppleCredentialProvider(AppleCredentialProvider *provider) { m_appleCredentials = provider; }

private:
    // A JSON body of text values only.
    using Body = QMap<QString, QString>;
    // Cancelling `cancel` aborts the transfer.
    QCoro::Task<QByteArray> authRequest(
        QString path, std::optional<Body> body, bool authenticated, CancelToken cancel = CancelToken());
    QCoro::Task<> acceptLogin(QByteArray data, std::optional<QString> appleUser);

    LibraryStore &m_store;
    ServiceRequests &m_requests;
    AppleCredentialProvider *m_appleCredentials = nullptr;
};
