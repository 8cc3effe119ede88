#include "CommandLineItems.h"

#include "BytesAttachment.h"
#include "DescriptorAttachment.h"
#include "SharedFile.h"

#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QByteArrayList CommandLineItems::copy(int argc, const char *const *argv)
{
    QByteArrayList arguments;
    for (int i = 1; i < argc && argv[i]; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

void CommandLineItems::keepStandardInput()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF)
        return;
    // The lowest free number, which is standard input's.
    const int empty = ::open("/dev/null", O_RDONLY);
    if (empty > STDIN_FILENO)
        ::close(empty);
}

namespace {

// An absolute URL in the strict sense: printable ASCII only (anything else in an address is
// percent-encoded), with a scheme. QUrl's strict mode alone takes "https://a.example/a，好" as one
// address; as text, the shared-link rules find "https://a.example/a" in it.
std::optional<QUrl> absoluteURL(const QByteArray &argument)
{
    for (const char c : argument) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return std::nullopt;
    }
    QUrl url(QString::fromLatin1(argument), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// The path a "file:" URL names, as the file system spells it: its percent-encoded bytes decoded as
// bytes, so that a name that is no UTF-8 survives. None for a file on another host.
std::optional<QByteArray> localPath(const QUrl &url)
{
    const QString host = url.host();
    if (!host.isEmpty() && host != "localhost"_L1)
        return std::nullopt;
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

bool exists(const QByteArray &path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0;
}

} // namespace

SharedItem CommandLineItems::item(const QByteArray &argument)
{
    SharedItem item;
    if (const std::optional<QUrl> url = absoluteURL(argument)) {
        if (url->isLocalFile()) {
            if (const std::optional<QByteArray> path = localPath(*url))
                item.attachments = SharedFile::attachments(*path);
        } else {
            item.attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, argument));
        }
        return item;
    }
    if (exists(argument)) {
        item.attachments = SharedFile::attachments(argument);
        return item;
    }
    item.attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::PlainText, argument));
    return item;
}

QList<SharedItem> CommandLineItems::items(const QByteArrayList &arguments, int input)
{
    QList<SharedItem> items;
    for (const QByteArray &argument : arguments)
        items.append(item(argument));
    if (arguments.isEmpty() && ::fcntl(input, F_GETFD) >= 0 && !::isatty(input)) {
        SharedItem standardInput;
        standardInput.attachments.append(std::make_shared<DescriptorAttachment>(input));
        items.append(standardInput);
    }
    return items;
}
