#include "Share/ShareInbox.h"

#include "Share/Descriptor.h"
#include "Share/PrivateFolder.h"
#include "Share/RegularFile.h"
#include "Share/ShareError.h"
#include "Share/SharedLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr auto markerName = "active-library"_L1;
constexpr auto inboxName = "Inbox"_L1;
constexpr auto linkExtension = "link"_L1;

QString groupIdentifier()
{
    return QStringLiteral(QUASTEN_GROUP_ID);
}

// A symbolic link in place of a folder is refused (ELOOP), never followed: links may only be taken
// from, and written into, folders inside the container.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `name` inside the open folder `parent`, made private (0700) when missing.
Descriptor openSubfolder(int parent, const QString &name, const QString &path)
{
    const QByteArray native = QFile::encodeName(name);
    if (::mkdirat(parent, native.constData(), 0700) != 0 && errno != EEXIST)
        throw ShareError(ShareError::Code::FileSystem, path, errno);
    Descriptor folder(::openat(parent, native.constData(), folderFlags));
    if (!folder)
        throw ShareError(ShareError::Code::FileSystem, path, errno);
    return folder;
}

// The inbox folder of `scope` under the container `root`, made when missing; no symbolic link on the
// way from the container down is followed.
Descriptor openInboxFolder(const QString &root, const QString &scope)
{
    if (!ShareInbox::isScope(scope))
        throw ShareError(ShareError::Code::InvalidFileName, scope);
    const Descriptor container(::open(QFile::encodeName(root).constData(), folderFlags));
    if (!container)
        throw ShareError(ShareError::Code::FileSystem, root, errno);
    const QString inboxPath = QDir(root).filePath(inboxName);
    const Descriptor inbox = openSubfolder(container.get(), inboxName, inboxPath);
    return openSubfolder(inbox.get(), scope, inboxPath + u'/' + scope);
}

using Read = RegularFile::Read;

// The UTF-8 text of `bytes`, or none when they are not UTF-8.
std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The names in an open folder, as the file system holds them (not every name decodes as text), in
// the order it returns them; none of "." and "..".
QList<QByteArray> entries(int folder, const QString &path)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        throw ShareError(ShareError::Code::FileSystem, path, error);
    }
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw ShareError(ShareError::Code::FileSystem, path, error);
    return names;
}

bool isLinkName(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0
        && QByteArrayView(name).sliced(dot + 1) == QByteArrayView(linkExtension.data(), linkExtension.size());
}

// Errors that say something about the file itself, which no later drain would find otherwise.
bool isLastingFailure(int error)
{
    return error == ENXIO || error == EACCES || error == EPERM;
}

enum class Holding { Nothing, Link, Other };

// What the name `name` in the open folder `folder` holds: nothing, a link file with exactly
// `content`, or something else.
Holding holds(int folder, const QByteArray &name, const QByteArray &content)
{
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Holding::Nothing : Holding::Other;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size != content.size())
        return Holding::Other;
    QByteArray bytes;
    bool oversized = false;
    int error = 0;
    if (RegularFile::readHead(folder, name, content.size(), false, bytes, oversized, error) != Read::Done)
        return error == ENOENT ? Holding::Nothing : Holding::Other;
    return !oversized && bytes == content ? Holding::Link : Holding::Other;
}

} // namespace

ShareInbox::ShareInbox(QString root)
    : m_root(std::move(root))
{
}

std::optional<ShareInbox> ShareInbox::shared()
{
    return find().inbox;
}

ShareInbox::Found ShareInbox::find()
{
    const QString group = groupIdentifier();
    if (group.isEmpty())
        return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {std::nullopt, group};
    const QString root = QDir(data).filePath(group);
    if (PrivateFolder::create(root) != 0)
        return {std::nullopt, root};

    // Links and the marker must be the user's own: the container is a real folder (no symbolic
    // link to somewhere else) that belongs to this user and that nobody else may enter.
    const QByteArray native = QFile::encodeName(root);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return {std::nullopt, root};
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {std::nullopt, root};
    return {ShareInbox(root), std::nullopt};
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
    const QByteArray marker = QFile::encodeName(QDir(m_root).filePath(markerName));
    if (RegularFile::readHead(AT_FDCWD, marker, 64, false, bytes, oversized, error) != Read::Done || oversized)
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
    openInboxFolder(m_root, scope);
    return QDir(m_root).filePath(inboxName + u'/' + scope);
}

void ShareInbox::drain(const QString &scope, const std::function<void(const QString &)> &enqueue,
    const std::function<void(const QString &)> &dropped) const
{
    if (active() != scope)
        throw ShareError(ShareError::Code::UserCancelled);
    const QString path = QDir(m_root).filePath(inboxName + u'/' + scope);
    const Descriptor folder = openInboxFolder(m_root, scope);

    const QList<QByteArray> names = entries(folder.get(), path);
    for (const QByteArray &name : names) {
        if (!isLinkName(name))
            continue;
        // The user may switch library while links are being taken: stop before consuming a link
        // for a library that no longer receives them.
        if (active() != scope)
            throw ShareError(ShareError::Code::UserCancelled);

        const QString shown = QFile::decodeName(name);
        const QString file = path + u'/' + shown;
        struct stat info {};
        if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throw ShareError(ShareError::Code::FileSystem, file, errno);
        }
        // A folder is never a link, and emptying it is not the inbox's business.
        if (S_ISDIR(info.st_mode))
            continue;

        // Only a plain file can hold a link; anything else named like one (a socket, a pipe, a
        // symbolic link) was not put there by the share helper and is removed unopened. So is a
        // file that holds no acceptable link: kept, it would be offered to every later drain.
        std::optional<QString> link;
        if (S_ISREG(info.st_mode)) {
            QByteArray bytes;
            bool oversized = false;
            int error = 0;
            // Room for the "\r\n" a link may end with.
            switch (RegularFile::readHead(folder.get(), name, SharedLink::maximumBytes + 2, false, bytes, oversized, error)) {
            case Read::Failed:
                if (error == ENOENT)
                    continue;
                if (!isLastingFailure(error))
                    throw ShareError(ShareError::Code::FileSystem, file, error);
                break;
            case Read::Skipped:
                break;
            case Read::Done:
                if (!oversized)
                    link = SharedLink::fromFile(bytes);
                break;
            }
        }
        if (link)
            enqueue(*link);

        if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT)
            throw ShareError(ShareError::Code::FileSystem, file, errno);
        if (!link && dropped)
            dropped(shown);
    }
}

bool ShareInbox::save(const QUrl &link, const QString &scope) const
{
    if (active() != scope || !SharedLink::valid(link))
        throw ShareError(ShareError::Code::UserCancelled);

    const QByteArray content = SharedLink::text(link).toUtf8();
    const QByteArray name = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + '.'
        + QByteArray(linkExtension.data(), linkExtension.size());
    const Descriptor folder = openInboxFolder(m_root, scope);
    const QString path = QDir(m_root).filePath(inboxName + u'/' + scope + u'/' + QString::fromLatin1(name));

    // The application deletes a link file as soon as it has taken it, so the link is still waiting
    // when a file the helper could have written holds its name: a plain file of its own (one name;
    // a hard link's content is anyone's to change) holding exactly the link. Anything else there is
    // left alone, never written through or replaced (the drain may be reading it right now), and
    // the link is not waiting either: the save failed.
    switch (holds(folder.get(), name, content)) {
    case Holding::Nothing:
        break;
    case Holding::Link:
        return false;
    case Holding::Other:
        throw ShareError(ShareError::Code::FileSystem, path, EEXIST);
    }

    // Written whole under a name the drain passes over, then renamed into place: a reader sees a
    // complete file or none.
    QByteArray temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        file = Descriptor(
            ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST)
            break;
    }
    if (!file)
        throw ShareError(ShareError::Code::FileSystem, path, errno);
    qsizetype written = 0;
    int error = 0;
    while (written < content.size()) {
        const ssize_t put = ::write(file.get(), content.constData() + written, size_t(content.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            break;
        }
        written += put;
    }
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0 && ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        throw ShareError(ShareError::Code::FileSystem, path, error);
    }
    return true;
}
