#include "CommandLineItems.h"

#include "BytesAttachment.h"
#include "DescriptorAttachment.h"
#include "SharedFile.h"

#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QStringList CommandLineItems::copy(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc && argv[i]; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

namespace {

// An absolute URL in the strict sense: printable ASCII only (anything else in an address is
// percent-encoded), with a scheme. QUrl's strict mode alone takes "https://a.example/a，好" as one
// address; as text, the shared-link rules find "https://a.example/a" in it.
std::optional<QUrl> absoluteURL(const QString &argument)
{
    for (const QChar c : argument) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return std::nullopt;
    }
    QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

SharedItem CommandLineItems::item(const QString &argument)
{
    SharedItem item;
    if (const std::optional<QUrl> url = absoluteURL(argument)) {
        if (url->isLocalFile())
            item.attachments = SharedFile::attachments(url->toLocalFile());
        else
            item.attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, argument.toUtf8()));
        return item;
    }
    if (!argument.isEmpty() && QFileInfo::exists(argument)) {
        item.attachments = SharedFile::attachments(argument);
        return item;
    }
    item.attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::PlainText, argument.toUtf8()));
    return item;
}

QList<SharedItem> CommandLineItems::items(const QStringList &arguments, int input)
{
    QList<SharedItem> items;
    for (const QString &argument : arguments)
        items.append(item(argument));
    if (arguments.isEmpty() && ::fcntl(input, F_GETFD) >= 0 && !::isatty(input)) {
        SharedItem standardInput;
        standardInput.attachments.append(std::make_shared<DescriptorAttachment>(input));
        items.append(standardInput);
    }
    return items;
}
