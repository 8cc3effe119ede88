// The reading-progress queue: positions and finished marks until the service acknowledges them.
#include "Library/LibraryStore.h"

QCoro::Task<std::optional<ReadingProgress>> LibraryStore::saveProgress(
    Article, QString, qint64, bool, std::optional<qint64>)
{
    co_return std::nullopt;
}

std::optional<qint64> LibraryStore::pendingFinishBase(const QString &) const
{
    return std::nullopt;
}

std::optional<qint64> LibraryStore::resolvedRevision(const QString &) const
{
    return std::nullopt;
}

QCoro::Task<std::optional<ReadingProgress>> LibraryStore::flush(QString, QUuid)
{
    co_return std::nullopt;
}
