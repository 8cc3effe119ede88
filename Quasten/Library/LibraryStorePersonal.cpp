// Saving the user's own layer of an article: folder, marks, note and highlights.
#include "Library/LibraryStore.h"

QCoro::Task<> LibraryStore::savePersonal(Personal, Article, QUuid)
{
    co_return;
}
