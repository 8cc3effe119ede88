#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the shared-link hand-over. Neither the application nor the share helper shows its
// text: each replaces it with a sentence of its own, so it only has to tell the cases apart.
class ShareError : public std::exception
{
public:
    enum class Code {
        // The library the caller meant is not (or no longer) the one that receives links, or the
        // link may not be saved. The caller stops quietly.
        UserCancelled,
        // A scope that is not 64 lower-case hexadecimal digits was about to become a folder name.
        InvalidFileName,
        // The file system refused: `path` names what was being made, read, written or removed.
        FileSystem,
    };

    explicit ShareError(Code code, QString path = {}, int systemError = 0);

    Code code() const noexcept { return m_code; }
    const QString &path() const noexcept { return m_path; }
    // The errno behind a FileSystem failure, 0 when there is none.
    int systemError() const noexcept { return m_systemError; }
    const char *what() const noexcept override;

private:
    Code m_code;
    QString m_path;
    int m_systemError;
};
