#pragma once

#include <QPointer>
#include <QUuid>

#include <functional>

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
    bool storeGone() const { return m_store.isNull(); }

    LibraryStore *store() const;
    const QUuid &epoch() const { return m_epoch; }

    // Runs its work when it goes (the work's end, however it ends), if its condition still holds
    // then. Lives in the frame of the coroutine that made it.
    class Exit;
    // Undoes a mark the work set in its library, unless that library is gone: a switch dropped
    // the mark with the rest of the old library's bookkeeping, and the open one is not to be touched.
    [[nodiscard]] Exit atExit(std::function<void()> undo) const;
    // Undoes a mark of the store itself, whatever library is open by then, unless the store went.
    [[nodiscard]] Exit atExitWhileStoreLives(std::function<void()> undo) const;

private:
    QPointer<LibraryStore> m_store;
    QPointer<const QObject> m_owner;
    bool m_hasOwner;
    QUuid m_epoch;
};

class LibraryGuard::Exit
{
public:
    Exit(const LibraryGuard &guard, bool sameLibrary, std::function<void()> work);
    ~Exit();
    Exit(const Exit &) = delete;
    Exit &operator=(const Exit &) = delete;

private:
    LibraryGuard m_guard;
    bool m_sameLibrary;
    std::function<void()> m_work;
};

inline LibraryGuard::Exit LibraryGuard::atExit(std::function<void()> undo) const
{
    return Exit(*this, true, std::move(undo));
}

inline LibraryGuard::Exit LibraryGuard::atExitWhileStoreLives(std::function<void()> undo) const
{
    return Exit(*this, false, std::move(undo));
}
