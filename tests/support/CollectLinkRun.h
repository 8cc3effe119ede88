#pragma once

#include <QString>
#include <QStringList>

// One run of `zarnel --collect-link ARGUMENTS` (the real program, as a sender), waited for while
// this thread goes on serving what the sender talks to: the instance channel, the clipboard, the
// notification service.
struct CollectLinkRun {
    int exitCode = -1; // -1: it did not start; -2: it crashed
    QString output;
    QString errors;

    // `sessionBus`, when given, is the message bus the program takes as its session bus.
    static CollectLinkRun of(const QString &program, const QStringList &arguments, const QString &sessionBus = {});
};
