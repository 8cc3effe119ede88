#include "Share/ShareInbox.h"

#include "Share/PrivateFolder.h"
#include "Share/ShareError.h"
#include "Share/SharedLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto markerName = "active-library"_L1;
constexpr auto inboxName = "Inbox"_L1;
constexpr auto linkExtension = "link"_L1;

QString groupIdentifier()
{
    return QStringLiteral(QUASTEN_GROUP_ID);
}

// Reads at most `limit` bytes of a regular file, without following a symbolic link and without
// blocking on anything that is not a plain file. `oversized` tells that the file holds more.
enum class Read { Done, Skipped, Failed };

Read readBounded(const QString &path, qsizetype limit, QByteArray &bytes, bool &oversized, int &error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ELOOP ? Read::Skipped : Read::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Read::Skipped;
    }
    bytes.resize(limit + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return Read::Failed;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    oversized = filled > limit;
    bytes.truncate(std::min(filled, limit));
    return Read::Done;
}

// The UTF-8 text of `bytes`, or none when they are not UTF-8.
std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The names in a folder, in the order the file system returns them; none of "." and "..".
QStringList entries(const QString &path)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        throw ShareError(ShareError::Code::FileSystem, path, errno);
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != "."_L1 && name != ".."_L1)
            names.append(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw ShareError(ShareError::Code::FileSystem, path, error);
    return names;
}

} // namespace

ShareInbox::ShareInbox(QString root)
    : m_root(std::move(root))
{
}

std::optional<ShareInbox> ShareInbox::shared()
{
    const QString group = groupIdentifier();
    if (group.isEmpty())
        return std::nullopt;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    const QString root = QDir(data).filePath(group);
    if (PrivateFolder::create(root) != 0)
        return std::nullopt;

    // Links and the marker must be the user's own: the container is a real folder (no symbolic
    // link to somewhere else) that belongs to this user and that nobody else may enter.
    const QByteArray native = QFile::encodeName(root);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return ShareInbox(root);
}

bool ShareInbox::isScope(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

std::optional<QString> ShareInbox::active() const
{
    // A longer marker cannot hold one scope, so a few bytes more than a scope are enough to tell.
    QByteArray bytes;
    bool oversized = false;
    int error = 0;
    if (readBounded(QDir(m_root).filePath(markerName), 64, bytes, oversized, error) != Read::Done || oversized)
        return std::nullopt;
    const std::optional<QString> text = utf8(bytes);
    if (!text || !isScope(*text))
        return std::nullopt;
    return text;
}

void ShareInbox::activate(const std::optional<QString> &scope) const
{
    const QString path = QDir(m_root).filePath(markerName);
    QSaveFile file(path);
    const QByteArray content = scope.value_or(QString()).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw ShareError(ShareError::Code::FileSystem, path);
}

QString ShareInbox::folder(const QString &scope) const
{
    if (!isScope(scope))
        throw ShareError(ShareError::Code::InvalidFileName, scope);
    const QString path = QDir(m_root).filePath(inboxName + u'/' + scope);
    if (const int error = PrivateFolder::create(path); error != 0)
        throw ShareError(ShareError::Code::FileSystem, path, error);
    return path;
}

void ShareInbox::drain(const QString &scope, const std::function<void(const QString &)> &enqueue) const
{
    if (active() != scope)
        throw ShareError(ShareError::Code::UserCancelled);
    const QString path = folder(scope);

    const QDir listing(path);
    const QStringList names = entries(path);
    for (const QString &name : names) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot <= 0 || QStringView(name).mid(dot + 1) != linkExtension)
            continue;
        // The user may switch library while links are being taken: stop before consuming a link
        // for a library that no longer receives them.
        if (active() != scope)
            throw ShareError(ShareError::Code::UserCancelled);

        const QString file = listing.filePath(name);
        QByteArray bytes;
        bool oversized = false;
        int error = 0;
        switch (readBounded(file, SharedLink::maximumBytes, bytes, oversized, error)) {
        case Read::Skipped:
            // Only plain files are links; anything else in the folder was not put there by us.
            continue;
        case Read::Failed:
            throw ShareError(ShareError::Code::FileSystem, file, error);
        case Read::Done:
            break;
        }

        // A file longer than the longest acceptable link, or one that is not UTF-8, can never
        // become a link: it is dropped like any other unacceptable content, so it cannot block
        // every later drain.
        if (!oversized) {
            if (const std::optional<QString> text = utf8(bytes)) {
                const QUrl link(*text, QUrl::TolerantMode);
                if (link.isValid() && SharedLink::valid(link))
                    enqueue(*text);
            }
        }

        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            throw ShareError(ShareError::Code::FileSystem, file, errno);
    }
}

bool ShareInbox::save(const QUrl &link, const QString &scope) const
{
    if (active() != scope || !SharedLink::valid(link))
        throw ShareError(ShareError::Code::UserCancelled);

    const QByteArray content = SharedLink::text(link).toUtf8();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())
        + u'.' + linkExtension;
    const QString path = QDir(folder(scope)).filePath(name);

    // The application deletes a link file as soon as it has taken it, so a file of this name can
    // only be the same link still waiting. Anything but a plain file counts as taken as well: the
    // name is never written through.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return false;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw ShareError(ShareError::Code::FileSystem, path);
    return true;
}
