/*
 * Keeps a failure's code, path and errno, and turns the code alone into a fixed text.
 */
#include "Share/ShareError.h"

ShareError::ShareError(Code code, QString path, int systemError)
    : m_code(code)
    , m_path(std::move(path))
    , m_systemError(systemError)
{
}

const char *ShareError::what() const noexcept
{
    switch (m_code) {
    case Code::UserCancelled:
        return "share inbox: cancelled";
    case Code::InvalidFileName:
        return "share inbox: invalid file name";
    // Shares the final return, which also answers a value outside the enumerators.
    case Code::FileSystem:
        break;
    }
    return "share inbox: file system error";
}
