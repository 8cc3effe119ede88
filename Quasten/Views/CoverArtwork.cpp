/*
 * Keeps one cover's image in step with the key last requested. A request takes a ready thumbnail
 * at once, or leaves the image null until the loader's signal brings a decode with the same key.
 */
#include "Views/CoverArtwork.h"

CoverArtwork::CoverArtwork(QObject *parent) : QObject(parent) { }

void CoverArtwork::setLoader(CoverThumbnails *loader)
{
    if (m_loader == loader)
        return;
    disconnect(m_connection);
    m_loader = loader;
    m_connection = {};
    // The key is reset before asking again, because show() returns early on an equal key and would
    // not reach the new loader.
    const std::optional<CoverThumbnails::Key> key = m_key;
    m_key.reset();
    if (key)
        show(key->urls, key->maxPixel);
}

CoverThumbnails &CoverArtwork::loader()
{
    if (!m_loader)
        m_loader = &CoverThumbnails::shared();
    // Connected before the loader is first asked, so a later decode has a receiver.
    if (!m_connection)
        m_connection = connect(m_loader, &CoverThumbnails::decoded, this, &CoverArtwork::decoded);
    return *m_loader;
}

void CoverArtwork::show(const QList<QUrl> &urls, int maxPixel)
{
    CoverThumbnails::Key key {urls, maxPixel};
    if (m_key == key)
        return;
    m_key = key;
    const bool hadImage = !m_image.isNull();
    m_image = {};
    if (!urls.isEmpty()) {
        if (const std::optional<QImage> ready = loader().thumbnail(key))
            m_image = *ready;
    }
    if (hadImage || !m_image.isNull())
        Q_EMIT changed();
}

void CoverArtwork::clear()
{
    m_key.reset();
    if (m_image.isNull())
        return;
    m_image = {};
    Q_EMIT changed();
}

void CoverArtwork::decoded(const CoverThumbnails::Key &key, const QImage &image)
{
    if (m_key != key)
        return;
    m_image = image;
    if (!image.isNull())
        Q_EMIT changed();
}
