#pragma once

#include <QPointer>
#include <QUuid>

class LibraryStore;

// What every wait in work for one library checks afterwards: the store may have gone, the user may
// have switched library, and the widget that started the work may have closed. Noted when the work
// starts; `holds()` after each co_await says whether the result may still be applied.
class LibraryGuard
{
public:
    // Notes the store's open library and, when given, the object whose life the work depends on.
    explicit LibraryGuard(LibraryStore *store, const QObject *owner = nullptr);

    // The store and the owner still exist and the store still has the same library open.
    bool holds() const;
    // The store went (nothing of it may be touched), as opposed to a mere switch of library.
    bool storeGone() const { return !m_store; }

    LibraryStore *store() const { return m_store; }
    const QUuid &epoch() const { return m_epoch; }

private:
    QPointer<LibraryStore> m_store;
    QPointer<const QObject> m_owner;
    bool m_hasOwner;
    QUuid m_epoch;
};
