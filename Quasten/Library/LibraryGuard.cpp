/*
 * Takes the store's epoch when the guard is made and compares it with the current one on demand;
 * Exit keeps its own copy of the guard and tests it at destruction.
 */
#include "Library/LibraryGuard.h"

#include "Library/LibraryStore.h"

LibraryGuard::LibraryGuard(LibraryStore *store, const QObject *owner)
    : m_store(store)
    , m_owner(owner)
    , m_hasOwner(owner != nullptr)
    , m_epoch(store ? store->epoch() : QUuid())
{
}

LibraryStore *LibraryGuard::store() const
{
    // Out of line: the conversion needs the whole store class, which the header only names.
    return m_store;
}

bool LibraryGuard::holds() const
{
    // A null `m_owner` alone is ambiguous, so `m_hasOwner` tells "none given" from "destroyed".
    return m_store && (!m_hasOwner || m_owner) && m_store->epoch() == m_epoch;
}

LibraryGuard::Exit::Exit(const LibraryGuard &guard, bool sameLibrary, std::function<void()> work)
    : m_guard(guard)
    , m_sameLibrary(sameLibrary)
    , m_work(std::move(work))
{
}

LibraryGuard::Exit::~Exit()
{
    if (m_work && (m_sameLibrary ? m_guard.holds() : !m_guard.storeGone()))
        m_work();
}
