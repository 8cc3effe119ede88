#include "Window/CollectLinkCommand.h"

#include "Share/SharedLink.h"
#include "Shell/InstanceChannel.h"
#include "Window/DesktopNotification.h"
#include "Window/LinkService.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
void complain(const QString &text)
{
    std::fputs(text.toUtf8().append('\n').constData(), stderr);
}
} // namespace

QString CollectLinkCommand::noAnswerText()
{
    return u"澜筑没有响应，链接未收藏。"_s;
}

bool CollectLinkCommand::requested(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], option.data()) == 0;
}

int CollectLinkCommand::main(int argc, char **argv)
{
    if (argc >= 3) {
        const QCoreApplication application(argc, argv);
        return run(QCoreApplication::arguments().value(2));
    }
    // The selection lives with the desktop's display: only this form needs a graphical connection.
    const QGuiApplication application(argc, argv);
    return run(std::nullopt);
}

QString CollectLinkCommand::selectedText()
{
    // Where the desktop keeps the selected text apart (X11, Wayland), that is what the user
    // pointed at when it holds a link. It holds whatever was last selected, often plain words while
    // the link was copied ("copy link"): then, or elsewhere, the clipboard.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        const QString selected = clipboard->text(QClipboard::Selection);
        if (SharedLink::parse(selected))
            return selected;
    }
    return clipboard->text(QClipboard::Clipboard);
}

QString CollectLinkCommand::refusedSummary()
{
    return u"链接未收藏"_s;
}

int CollectLinkCommand::run(std::optional<QString> text)
{
    // Without TEXT the command is the desktop entry's action: no terminal shows standard error.
    const bool fromDesktop = !text;
    const std::optional<QString> refusal = handOver(fromDesktop ? selectedText() : *text);
    if (!refusal)
        return 0;
    complain(*refusal);
    if (fromDesktop)
        DesktopNotification::show(refusedSummary(), *refusal);
    return 1;
}

std::optional<QString> CollectLinkCommand::handOver(const QString &text)
{
    // Checked here first so that a bad text never wakes the running instance; the instance checks
    // again, since any process of the user's may write to its channel.
    const std::optional<QUrl> link = SharedLink::parse(text);
    if (!link)
        return LinkService::noLinkText();

    // Asked without taking the lock: a program starting right now must find it free.
    if (!InstanceChannel::folder())
        return InstanceChannel::folderProblem();
    const std::optional<InstanceChannel::Answer> answer
        = InstanceChannel::request(InstanceChannel::collectLinkCommand(), SharedLink::text(*link));
    if (!answer || (!answer->taken && answer->refusal.isEmpty()))
        return noAnswerText();
    if (!answer->taken)
        return answer->refusal;
    return std::nullopt;
}
