// The capture queue: links saved on this device until the service accepts or refuses them.
#include "Library/LibraryStore.h"

QCoro::Task<bool> LibraryStore::capture(QString)
{
    co_return false;
}

QCoro::Task<> LibraryStore::retry(QString)
{
    co_return;
}

void LibraryStore::enqueueCapture(const QString &)
{
}

QCoro::Task<> LibraryStore::sendCapture(QString, QUuid)
{
    co_return;
}

QCoro::Task<QJsonObject> LibraryStore::captureBody(QString, QUuid, bool)
{
    co_return QJsonObject();
}
