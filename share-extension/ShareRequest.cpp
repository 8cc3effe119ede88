/*
 * Both endings go through finish(), which stores the code before emitting finished(), so a
 * directly connected slot finds exitCode() set.
 */
#include "ShareRequest.h"

ShareRequest::ShareRequest(QList<SharedItem> items, QObject *parent)
    : QObject(parent)
    , m_items(std::move(items))
{
}

void ShareRequest::complete()
{
    finish(0);
}

void ShareRequest::cancel()
{
    finish(1);
}

void ShareRequest::finish(int exitCode)
{
    if (m_exitCode)
        return;
    m_exitCode = exitCode;
    emit finished(exitCode);
}
