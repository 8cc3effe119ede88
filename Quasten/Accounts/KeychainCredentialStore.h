#pragma once

#include "Accounts/CredentialStore.h"

// The credential store on the desktop's Secret Service (QtKeychain over libsecret). Items live under
// one service name, the application's identifier; the plain-text fallback of QtKeychain stays off,
// so a secret is never written to a settings file.
class KeychainCredentialStore : public CredentialStore
{
public:
    // The application's own service name, fixed at build time.
    static QString defaultService();

    explicit KeychainCredentialStore(QString service = defaultService());

    QCoro::Task<Item> read(QString account) override;
    QCoro::Task<Outcome> write(QString account, QByteArray data) override;
    QCoro::Task<Outcome> remove(QString account) override;

private:
    QString m_service;
};
