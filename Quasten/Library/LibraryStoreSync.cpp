// Synchronisation: one pass brings the library up to date with the reading service.
#include "Library/LibraryStore.h"

QCoro::Task<> LibraryStore::refresh()
{
    co_return;
}

QCoro::Task<std::optional<Article>> LibraryStore::article(QString, QString)
{
    co_return std::nullopt;
}
