// Picture downloads: one task at a time fetches the pictures articles still lack.
#include "Library/LibraryStore.h"

void LibraryStore::fetchPictures(QList<Article>, Cache *, QUuid)
{
}
