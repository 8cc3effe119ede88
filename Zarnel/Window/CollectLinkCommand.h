#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// `zarnel --collect-link [TEXT]`: hands the first web link of TEXT, or of the desktop's selected
// text when TEXT is left out, to the running instance, and prints why it was refused. Left out, the
// command is the desktop entry's action: a refusal is also shown as a desktop notification.
class CollectLinkCommand
{
public:
    static constexpr QLatin1StringView option {"--collect-link"};

    static QString noAnswerText();

    // The command line asks for this command.
    static bool requested(int argc, char **argv);
    // Runs the command with its own application object; the exit code.
    static int main(int argc, char **argv);
    // The work once an application object exists: `text` none means the selected text.
    static int run(std::optional<QString> text);
    // The PRIMARY selection when it holds a web link, else the clipboard (also where the desktop
    // keeps no selection apart).
    static QString selectedText();
    // The notification's title over a refusal.
    static QString refusedSummary();

private:
    // Hands the first link of `text` to the running instance; the refusal, if any.
    static std::optional<QString> handOver(const QString &text);
};
