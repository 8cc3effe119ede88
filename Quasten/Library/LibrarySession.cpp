#include "Library/LibrarySession.h"

#include "Accounts/Credential.h"
#include "Accounts/CredentialStore.h"
#include "Accounts/KeychainCredentialStore.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Core/UserFacingError.h"
#include "Library/Cache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/PictureReferences.h"
#include "Library/SnapshotStorage.h"
#include "Share/PrivateFolder.h"
#include "Share/ShareError.h"
#include "Share/ShareInbox.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString serviceVariable = u"READING_SERVICE_URL"_s;
const QString tokenVariable = u"READING_TOKEN"_s;
const QString cacheDirVariable = u"READING_CACHE_DIR"_s;
const QString serviceDefault = u"readingService"_s;
const QString scopeDefaultPrefix = u"readingCacheScope."_s;
const QString pendingEntry = u"pending"_s;
const QString capturesEntry = u"captures"_s;

// What the user calls an entry of the cache.
QString entryName(const QString &key)
{
    if (key == pendingEntry)
        return u"待同步的阅读进度"_s;
    if (key == capturesEntry)
        return u"待发送的链接"_s;
    return u"书库"_s;
}

// What became of a library file found damaged, and where the damaged file now lies.
QString salvageNotice(const CacheSalvage::Outcome &salvage, const QString &folder)
{
    const QString kept = QDir::toNativeSeparators(QDir(folder).filePath(salvage.setAside));
    if (salvage.carried == 0)
        return u"本机书库缓存文件已损坏，其中没有能读出的内容；损坏的文件已另存为“%1”"_s.arg(kept);
    QString notice = u"本机书库缓存文件已损坏，已另存为“%1”，能读出的内容已移入新文件"_s.arg(kept);
    if (!salvage.unreadable.isEmpty()) {
        QStringList names;
        for (const QString &key : salvage.unreadable)
            names.append(entryName(key));
        notice += u"，其中的%1无法读出"_s.arg(names.join(u'、'));
    }
    return notice;
}

// A scope becomes a folder name that erasing a library deletes recursively: only the 64-digit form
// the store itself makes is ever taken from a setting or the keychain.
std::optional<QString> checkedScope(const std::optional<QString> &scope)
{
    if (scope && ShareInbox::isScope(*scope))
        return scope;
    return std::nullopt;
}
} // namespace

LibrarySession::LibrarySession(
    LibraryStorePrivate &store, QMap<QString, QString> environment, CredentialStore *credentials)
    : m_store(*store.q)
    , d(&store)
    , m_env(std::move(environment))
    , m_credentials(credentials)
{
    if (!m_credentials) {
        m_ownCredentials = std::make_unique<KeychainCredentialStore>();
        m_credentials = m_ownCredentials.get();
    }
}

LibrarySession::~LibrarySession() = default;

QString LibrarySession::initialAddress() const
{
    if (m_env.contains(serviceVariable))
        return m_env.value(serviceVariable);
    const QVariant stored = QSettings().value(serviceDefault);
    return stored.typeId() == QMetaType::QString ? stored.toString() : builtInServiceURL();
}

QCoro::Task<> LibrarySession::start()
{
    const LibraryGuard guard(&m_store);
    std::optional<SavedDeviceSession> saved;
    if (!m_env.contains(tokenVariable) && !cacheDirOverride()) {
        m_installing = true;
        const Credential::Loaded loaded = co_await Credential::load(*m_credentials, d->m_serviceURL);
        if (guard.storeGone())
            co_return;
        m_installing = false;
        m_keychainUnread = loaded.status == Credential::Status::Unavailable;
        saved = loaded.session;
    }
    if (m_env.contains(tokenVariable)) {
        d->m_token = m_env.value(tokenVariable);
    } else if (saved) {
        d->m_token = saved->token;
        d->m_account = saved->account;
        m_appleUser = saved->appleUser;
        d->m_cacheScope = checkedScope(saved->cacheScope);
    }
    emit m_store.tokenChanged();
    emit m_store.accountChanged();
    openCache();
    if (m_keychainUnread)
        d->setStatusMessage(u"无法读取钥匙串，暂时以未登录状态打开"_s);
    emit m_store.installReleased();
}

QString LibrarySession::builtInServiceURL()
{
    return QStringLiteral(QUASTEN_SERVICE_URL);
}

bool LibrarySession::validServiceURL(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == "https"_L1)
        return true;
    if (url.scheme() != "http"_L1)
        return false;
    // QUrl reports an IPv6 host without its brackets.
    const QString host = url.host();
    return host == "localhost"_L1 || host == "127.0.0.1"_L1 || host == "::1"_L1 || host == "[::1]"_L1;
}

QString LibrarySession::cacheKey(const QString &a, const QString &b)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(a.toUtf8());
    hash.addData("\n");
    hash.addData(b.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<QString> LibrarySession::configure(QString serviceURL, QString token)
{
    const LibraryGuard guard(&m_store);
    QString address = serviceURL.trimmed();
    while (address.startsWith(u'/'))
        address.remove(0, 1);
    while (address.endsWith(u'/'))
        address.chop(1);
    if (!validServiceURL(address)) {
        const QString refused = u"请输入 HTTPS 服务地址。本机服务可使用 HTTP。"_s;
        d->setStatusMessage(refused);
        co_return refused;
    }
    d->setStatusMessage(QString());
    const bool sameAddress = address == d->m_serviceURL;
    // A token never moves to another service by itself.
    const QString install = !sameAddress && token == d->m_token ? QString() : token;
    const std::optional<BookAccount> account = sameAddress && token == d->m_token ? d->m_account : std::nullopt;
    QString failure;
    try {
        co_await installSession(address, install, account, std::nullopt);
        // A switch ends in opening the next library's cache, which tells a failure only through
        // the status line; the install returns nothing between that and this.
        if (!guard.storeGone() && m_store.epoch() != guard.epoch())
            failure = d->m_statusMessage;
    } catch (const std::exception &error) {
        failure = UserFacingError::textOf(error);
        if (!guard.storeGone())
            d->setStatusMessage(failure);
    }
    co_return failure;
}

QCoro::Task<> LibrarySession::installSession(
    QString address, QString token, std::optional<BookAccount> account, std::optional<QString> appleUser)
{
    const LibraryGuard guard(&m_store);
    while (m_installing) {
        co_await qCoro(&m_store, &LibraryStore::installReleased);
        if (guard.storeGone())
            throw Cancellation();
    }
    m_installing = true;
    // Installs are of the store, not of one library: the next one may go on whatever this one did.
    const LibraryGuard::Exit release = guard.atExitWhileStoreLives([this] {
        m_installing = false;
        emit m_store.installReleased();
    });

    const bool same = address == d->m_serviceURL && token == d->m_token;
    const std::optional<QString> keptAppleUser = !appleUser && same ? m_appleUser : appleUser;

    std::optional<QString> scope;
    if (account && !token.isEmpty()) {
        const QString libraryKey = cacheKey(address, "library:"_L1 + account->libraryId);
        const QString defaultKey = scopeDefaultPrefix + libraryKey;
        std::optional<QString> stored;
        if (!cacheDirOverride()) {
            const QVariant value = QSettings().value(defaultKey);
            if (value.typeId() == QMetaType::QString)
                stored = checkedScope(value.toString());
        }
        if (stored)
            scope = stored;
        else if (same)
            scope = d->m_cacheScope ? *d->m_cacheScope : cacheKey(address, token);
        else
            scope = libraryKey;
        if (!cacheDirOverride())
            QSettings().setValue(defaultKey, *scope);
    }

    if (!cacheDirOverride()) {
        // Nothing is known about the keychain's item when it could not be read at start: deleting it
        // now, before anything was installed, could throw away a session that is still good.
        if (!(token.isEmpty() && m_keychainUnread)) {
            // Named first: GCC 12 destroys an aggregate built inside a co_await expression twice.
            SavedDeviceSession session {address, token, account, scope, keptAppleUser};
            co_await Credential::save(*m_credentials, std::move(session));
            if (guard.storeGone())
                throw Cancellation();
            m_keychainUnread = false;
        }
        QSettings().setValue(serviceDefault, address);
    }

    const bool reopen = !same || scope != d->m_cacheScope || d->m_isGuest;
    d->setIsGuest(false);
    d->setServiceURL(address);
    d->setToken(token);
    d->setAccount(account);
    m_appleUser = keptAppleUser;
    d->m_cacheScope = scope;
    if (!same)
        d->setSessionExpired(false);
    if (reopen) {
        renewEpoch();
        openCache();
    }
}

bool LibrarySession::cacheDirOverride() const
{
    return m_env.contains(cacheDirVariable);
}

QString LibrarySession::baseFolder() const
{
    if (cacheDirOverride()) {
        const QString configured = m_env.value(cacheDirVariable);
        if (QDir::isAbsolutePath(configured))
            return QDir::cleanPath(configured);
        // A relative folder would otherwise land in the temporary folder that every user shares.
        return QDir::cleanPath(QDir::tempPath() + u"/pellory-%1/"_s.arg(getuid()) + configured);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Pellory"_s;
}

void LibrarySession::checkBaseFolder() const
{
    const QString configured = m_env.value(cacheDirVariable);
    if (!cacheDirOverride() || QDir::isAbsolutePath(configured))
        return;
    // The per-user folder lies in the shared temporary folder: it must be ours and closed to others,
    // or another user could read or plant library data there.
    const QString folder = QDir::cleanPath(QDir::tempPath() + u"/pellory-%1"_s.arg(getuid()));
    if (PrivateFolder::create(folder) != 0)
        throw CoreFailure(u"无法打开书库缓存"_s);
    const QFileInfo info(folder);
    if (info.isSymLink() || info.ownerId() != getuid()
        || (info.permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther)))
        throw CoreFailure(u"无法打开书库缓存"_s);
}

QString LibrarySession::libraryFolder() const
{
    QString name;
    if (d->m_isGuest)
        name = guestFolderName;
    else if (d->m_cacheScope)
        name = *d->m_cacheScope;
    else
        name = cacheKey(d->m_serviceURL, d->m_token);
    return baseFolder() + u'/' + name;
}

void LibrarySession::openCache()
{
    updateShareDestination();

    // The bookkeeping is the fresh one of renewEpoch (or of the constructor, at start); what is
    // published is emptied through the setters, which announce it.
    d->setArticles({});
    d->setTopics({});
    d->setProgress({});
    d->setCaptureIDs({});
    d->setCaptureReceipt(QString());
    d->bumpAssetRevision();

    const QString folder = libraryFolder();
    try {
        checkBaseFolder();
        d->m_library->cache = std::make_unique<Cache>(folder);
    } catch (const std::exception &error) {
        d->m_library->openFailure = UserFacingError::textOf(error);
        d->setStatusMessage(d->m_library->openFailure);
        return;
    }

    // Each entry loads on its own. One that cannot be read or decoded is moved aside in the file,
    // where nothing writes over it, and the library goes on without it: a signed-in library is
    // fetched whole by the next pass, the sample library starts from the sample again. A queue
    // loses only the entries that cannot be read: the rest is written back and still sent. An
    // entry that cannot even be moved aside is never written over either: the library then stays
    // closed.
    // In the order they load: the key and why it could not be read.
    QList<std::pair<QString, QString>> damaged;
    QMap<QString, QByteArray> readablePart;
    auto load = [&damaged](const QString &key, auto &&read) {
        try {
            read();
        } catch (const std::exception &error) {
            damaged.append({key, UserFacingError::textOf(error)});
        }
    };
    std::optional<Json::Members<Pending>> pending;
    std::optional<Json::Members<QString>> captures;
    std::optional<Snapshot> snapshot;
    load(pendingEntry, [&] { pending = d->m_library->cache->getMembers<Pending>(pendingEntry); });
    load(capturesEntry, [&] { captures = d->m_library->cache->getMembers<QString>(capturesEntry); });
    load(SnapshotStorage::key, [&] { snapshot = SnapshotStorage::read(*d->m_library->cache); });
    if (pending && pending->unreadable > 0)
        readablePart.insert(pendingEntry, Json::encode(pending->readable));
    if (captures && captures->unreadable > 0)
        readablePart.insert(capturesEntry, Json::encode(captures->readable));
    QStringList names;
    QStringList notices;
    for (const QString &key : readablePart.keys())
        damaged.append({key, QString()});
    for (const auto &[key, failure] : std::as_const(damaged)) {
        std::optional<QString> copy;
        try {
            if (readablePart.contains(key))
                copy = d->m_library->cache->setAside(key, readablePart.value(key));
            else
                copy = d->m_library->cache->setAside(key);
        } catch (const std::exception &error) {
            d->m_library->cache.reset();
            d->setStatusMessage(UserFacingError::textOf(error));
            return;
        }
        // Nothing stored under the key to keep: what failed was the reading, and it says why.
        if (!copy)
            notices.append(failure);
        else
            names.append(readablePart.contains(key) ? u"部分"_s + entryName(key) : entryName(key));
    }

    d->m_library->progress.pending = pending ? pending->readable : QMap<QString, Pending>();
    d->setCaptureIDs(captures ? captures->readable : QMap<QString, QString>());
    if (snapshot) {
        const PictureFolder pictures = PictureFolder::listed(d->m_library->cache->root());
        d->apply(*snapshot, pictures);
        for (const Article &article : std::as_const(snapshot->articles))
            if (PictureReferences::needsPictures(article, pictures))
                d->m_library->pictures.missing.insert(article.id, article);
        d->m_library->snapshot.storedSnapshot = std::move(snapshot);
    }
    if (const std::optional<CacheSalvage::Outcome> &salvage = d->m_library->cache->salvage())
        notices.prepend(salvageNotice(*salvage, d->m_library->cache->root()));
    if (!names.isEmpty())
        notices.append(u"本机缓存中的%1无法读取，原数据已另外保存"_s.arg(names.join(u'、')));
    // Shown now and carried into the closing message of the first pass, which would wipe it at once.
    d->m_library->openNotice = notices.join(u"；"_s);
    d->setStatusMessage(d->m_library->openNotice);
}

void LibrarySession::renewEpoch()
{
    // Replaced whole: nothing of the old library's bookkeeping can be forgotten on the way. Its
    // cache closes and its picture task is cancelled here.
    d->m_library = std::make_unique<LibraryState>();
    emit m_store.epochChanged();
}

void LibrarySession::startGuest()
{
    if (!d->m_token.isEmpty())
        throw CoreFailure(u"请先退出当前账号"_s);
    QFile resource(sampleResource);
    if (!resource.exists())
        throw CoreFailure(u"没有找到体验书库"_s);
    if (!resource.open(QIODevice::ReadOnly))
        throw CoreFailure(u"无法读取体验书库"_s);
    const Snapshot sample = Json::decode<Snapshot>(resource.readAll());

    renewEpoch();
    d->setIsGuest(true);
    openCache();
    if (!d->m_library->cache) {
        d->setIsGuest(false);
        throw CoreFailure(u"无法打开本机书库"_s);
    }
    // Opened before: the reading positions and notes made in it were restored from its cache.
    if (!d->m_articles.isEmpty())
        return;
    d->snapshots.storeNow(sample);
    d->apply(sample);
}

QCoro::Task<> LibrarySession::eraseDeletedLibrary()
{
    const LibraryGuard guard(&m_store);
    const std::optional<QString> folder
        = d->m_library->cache ? std::optional(d->m_library->cache->root()) : std::nullopt;
    const std::optional<QString> scope = d->m_cacheScope;
    co_await installSession(d->m_serviceURL, QString(), std::nullopt, std::nullopt);
    if (guard.storeGone())
        co_return;
    // installSession opened the signed-out library, which closed the deleted library's database.
    if (folder && QFileInfo::exists(*folder) && !QDir(*folder).removeRecursively())
        throw CoreFailure(u"无法删除本机书库"_s);
    if (scope) {
        // The inbox's own errors are not for the user: whatever stops the removal, the user is told
        // what was left behind.
        bool removed = true;
        try {
            if (const std::optional<ShareInbox> inbox = ShareInbox::shared())
                removed = QDir(inbox->folder(*scope)).removeRecursively();
        } catch (const ShareError &) {
            removed = false;
        }
        if (!removed)
            throw CoreFailure(u"无法删除分享收件箱"_s);
    }
}

void LibrarySession::updateShareDestination()
{
    if (cacheDirOverride())
        return;
    const std::optional<ShareInbox> inbox = ShareInbox::shared();
    if (!inbox)
        return;
    try {
        inbox->activate(d->m_sessionExpired ? std::nullopt : d->m_cacheScope);
    } catch (const std::exception &) {
        d->setStatusMessage(u"无法更新系统分享入口"_s);
    }
}
