#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The hand-over folder between the application and the share helper, inside the application-group
// container ($XDG_DATA_HOME/<group identifier>). The application names the library that receives
// links in the marker "active-library"; the helper drops one file per link into "Inbox/<scope>/";
// the application drains that folder into its capture queue. The two processes share no lock:
// every file is written atomically, only the helper creates link files, only the application
// deletes them, and the drain re-reads the marker before each file.
//
// Every method throws ShareError.
class ShareInbox
{
public:
    // The inbox, or none in a build without sharing or when the container cannot be made a private
    // folder of this user. Looked up afresh on every call.
    static std::optional<ShareInbox> shared();

    // The same, telling the two apart: with no inbox, `unusable` names the container of a build
    // with sharing that cannot serve (a symbolic link, another user's folder, no data folder).
    struct Found;
    static Found find();

    // Whether `text` is a library scope: exactly 64 characters of "0"-"9" and "a"-"f".
    static bool isScope(const QString &text);

    const QString &root() const noexcept { return m_root; }

    // The scope in the marker, or none when the marker is missing, unreadable or not one scope.
    std::optional<QString> active() const;
    // Writes the marker atomically: the scope, or empty text (no library receives links).
    void activate(const std::optional<QString> &scope) const;
    // The inbox folder of one scope, created when missing. Anything but a scope is refused before
    // the disk is touched, so a scope can never name a folder outside the inbox; a symbolic link in
    // place of a folder is refused, never followed.
    QString folder(const QString &scope) const;
    // Hands every waiting link of `scope` to `enqueue`, deleting each file once handled. A file
    // that holds no acceptable link (SharedLink::fromFile), or that is no plain file, is deleted
    // without being handed on, and its name goes to `dropped`. Stops with UserCancelled as soon as
    // another library becomes active; stops with enqueue's own error and keeps that file.
    void drain(const QString &scope, const std::function<void(const QString &)> &enqueue,
        const std::function<void(const QString &)> &dropped = {}) const;
    // Writes one link file; false when the same link is already waiting (nothing is written).
    // Throws when anything else holds the link's name (another content, a hard link, no plain
    // file): the link is then neither saved nor waiting.
    bool save(const QUrl &link, const QString &scope) const;

private:
    explicit ShareInbox(QString root);

    QString m_root;
};

struct ShareInbox::Found {
    std::optional<ShareInbox> inbox;
    std::optional<QString> unusable;
};
