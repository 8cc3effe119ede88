#pragma once

#include "Accounts/BookAccount.h"

#include <QCoro/QCoroTask>
#include <QLatin1StringView>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class CredentialStore;
class LibraryStore;
class LibraryStorePrivate;

// Which service and token the store speaks with, and the library folder that session opens: the
// saved session restored at start, every install after it, and the opening of that library's cache
// into the store. The store hands its calls of the same names on to these.
class LibrarySession
{
public:
    // The folder name of the sample library.
    static constexpr QLatin1StringView guestFolderName {"local-samples-v1"};
    // Where the sample library ships.
    static constexpr QLatin1StringView sampleResource {":/sample.json"};

    // The built-in address of the hosted reading service.
    static QString builtInServiceURL();
    // An https address with a host, or an http address of this machine; no user, query or fragment.
    static bool validServiceURL(const QString &address);
    // 64 lower-case hexadecimal digits: SHA-256 of a, a line feed and b.
    static QString cacheKey(const QString &a, const QString &b);

    // The store owns the session. `credentials` must outlive the store; null makes the session use
    // the desktop keychain. `environment` is read for the service address, the token and the cache
    // folder.
    LibrarySession(LibraryStorePrivate &store, QMap<QString, QString> environment, CredentialStore *credentials);
    ~LibrarySession();
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;

    // The address the store begins with: READING_SERVICE_URL, else the one saved last, else the
    // built-in one.
    QString initialAddress() const;

    // The rest of the store's initializer, which waits for the keychain: restores the saved session of
    // the service address (unless READING_TOKEN or READING_CACHE_DIR is set) and opens its library.
    // Nothing else may run before it finished.
    QCoro::Task<> start();
    // The settings form's save. Never throws; reports through statusMessage and returns the text it
    // published there (empty on success), since a refresh may change statusMessage before the
    // caller resumes.
    QCoro::Task<QString> configure(QString serviceURL, QString token);
    // Every sign-in, sign-out, account reload and change of service ends here. Two installs never
    // interleave: a second one waits for the first.
    QCoro::Task<> installSession(
        QString address, QString token, std::optional<BookAccount> account, std::optional<QString> appleUser);
    // Opens the sample library. Throws CoreFailure or the resource's read or decoding error.
    void startGuest();
    // Signs out after the service deleted the account and removes that library's folders.
    QCoro::Task<> eraseDeletedLibrary();
    // Points the share inbox at the library that may receive shared links (none while the session is
    // expired). Never throws.
    void updateShareDestination();

    // Empties what the store publishes and opens the session's library folder into it: the stored
    // library, its queues and the notices of what could not be read. A failure goes to the status
    // line and leaves the store without a cache.
    void openCache();
    // Gives the open library a new generation and announces it.
    void renewEpoch();
    // READING_CACHE_DIR is set: the library lives there, and neither keychain, settings nor share
    // inbox are touched.
    bool cacheDirOverride() const;
    // The Apple user the session signed in with.
    const std::optional<QString> &appleUser() const { return m_appleUser; }

private:
    QString baseFolder() const;
    QString libraryFolder() const;
    void checkBaseFolder() const;

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    QMap<QString, QString> m_env;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    CredentialStore *m_credentials;
    // The keychain could not be read at start: a session may be saved there that this run never
    // saw, so signing out without having installed anything must not delete it.
    bool m_keychainUnread = false;
    // An install runs; the next one waits for the store's installReleased.
    bool m_installing = false;
    std::optional<QString> m_appleUser;
};
