/*
 * Creates a library's search cache and cancels its calls at destruction.
 */
#include "Library/LibraryState.h"

#include "Library/BodySearchCache.h"
#include "Library/Cache.h"

LibraryState::LibraryState()
    : bodySearchCache(std::make_shared<BodySearchCache>())
{
}

LibraryState::~LibraryState()
{
    calls.cancel();
}
