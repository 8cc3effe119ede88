#pragma once

#include "Library/Article.h"
#include "Library/Personal.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

class LibraryStore;
class LibraryStorePrivate;
class ServiceRequests;

// The user's own layer of each article (folder, marks, note and highlights): saved to the service
// or, in the sample library, on this device, then stored and shown in place.
class PersonalLayers
{
public:
    // Both must outlive this object.
    PersonalLayers(LibraryStorePrivate &store, ServiceRequests &requests);
    PersonalLayers(const PersonalLayers &) = delete;
    PersonalLayers &operator=(const PersonalLayers &) = delete;

    // LibraryStore::savePersonal. Throws an error whose text the caller shows.
    QCoro::Task<> save(Personal personal, Article article, QUuid scope);

private:
    // The published article of that id has an older layer than `personal`.
    bool newerThanShown(const QString &id, const Personal &personal) const;
    // Shows `personal` on the published article of that id, in place.
    void publish(const QString &id, const Personal &personal);

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
};
