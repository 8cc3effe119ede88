// The entry point. A second process of the user's hands its argument (the browser sign-in's
// callback address, or a link to collect) to the running instance and exits.
#include "Reader/ReaderWebView.h"
#include "Shell/InstanceChannel.h"
#include "Window/CollectLinkCommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (CollectLinkCommand::requested(argc, argv))
        return CollectLinkCommand::main(argc, argv);
    ReaderWebView::registerSchemes();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);

    InstanceChannel channel;
    switch (channel.claim()) {
    case InstanceChannel::Role::Secondary:
        if (!arguments.isEmpty() && arguments.first().startsWith("zarnel:"_L1, Qt::CaseInsensitive))
            return InstanceChannel::forward(InstanceChannel::signInCallbackCommand(), arguments.first()) ? 0 : 1;
        return 0;
    case InstanceChannel::Role::Unavailable:
        std::fputs("无法确认澜筑是否已在运行：运行目录不可用或不归当前用户所有。\n", stderr);
        return 1;
    case InstanceChannel::Role::Primary:
        break;
    }
    // A callback address with nobody waiting for it is dropped.
    std::puts("The library core builds and its tests run (scripts/test), but the application window does not");
    std::puts("exist yet: there is nothing to start. 应用程序窗口尚未完成，暂时无法启动。");
    return 0;
}
