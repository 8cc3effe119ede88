#include "Library/LibraryGuard.h"

#include "Library/LibraryStore.h"

LibraryGuard::LibraryGuard(LibraryStore *store, const QObject *owner)
    : m_store(store)
    , m_owner(owner)
    , m_hasOwner(owner != nullptr)
    , m_epoch(store ? store->epoch() : QUuid())
{
}

bool LibraryGuard::holds() const
{
    return m_store && (!m_hasOwner || m_owner) && m_store->epoch() == m_epoch;
}
