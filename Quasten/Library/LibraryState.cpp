#include "Library/LibraryState.h"

#include "Library/BodySearchCache.h"
#include "Library/Cache.h"

LibraryState::LibraryState()
    : bodySearchCache(std::make_shared<BodySearchCache>())
{
}

LibraryState::~LibraryState()
{
    // The picture task of a library that closes has nothing left to do.
    if (assetTask)
        assetTask->cancel();
}
