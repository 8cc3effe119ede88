/*
 * Reads the store's address, token and epoch as one comparable value.
 */
#include "Window/LibraryScope.h"

#include "Library/LibraryStore.h"

LibraryScope LibraryScope::of(const LibraryStore &store)
{
    return {store.serviceURL(), store.token(), store.epoch()};
}
