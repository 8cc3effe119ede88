/*
 * Holds one thumbnail for the widget that paints it. Showing the widget, a new picture list and a
 * new loader all lead to request(), which builds a key and either takes a finished image or leaves
 * the cover empty until decoded() brings that key back. m_key ties the two together, and hiding
 * the widget resets it.
 */
#include "Views/Article/CoverArtwork.h"

#include <QEvent>
#include <QWidget>

CoverArtwork::CoverArtwork(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    owner->installEventFilter(this);
}

void CoverArtwork::setLoader(CoverThumbnails *loader)
{
    if (m_loader == loader)
        return;
    disconnect(m_connection);
    m_loader = loader;
    m_connection = {};
    // With the old key still set, request() would return early and not ask the new loader.
    m_key.reset();
    request();
}

void CoverArtwork::setPictures(const QList<QUrl> &urls, bool large)
{
    m_urls = urls;
    m_large = large;
    request();
}

bool CoverArtwork::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner) {
        // Decoding starts when the cover comes on screen; leaving it drops what is still decoding.
        if (event->type() == QEvent::Show)
            request();
        else if (event->type() == QEvent::Hide)
            clear();
    }
    return QObject::eventFilter(watched, event);
}

CoverThumbnails &CoverArtwork::loader()
{
    if (!m_loader)
        m_loader = &CoverThumbnails::shared();
    if (!m_connection)
        m_connection = connect(m_loader, &CoverThumbnails::decoded, this, &CoverArtwork::decoded);
    return *m_loader;
}

void CoverArtwork::request()
{
    // Pictures set while hidden are only stored; the Show event asks for them.
    if (!m_owner->isVisible())
        return;
    CoverThumbnails::Key key {m_urls, CoverThumbnails::maxPixel(m_owner->devicePixelRatioF(), m_large)};
    if (m_key == key)
        return;
    m_key = key;
    const bool hadImage = !m_image.isNull();
    m_image = {};
    if (!key.urls.isEmpty()) {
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
    // request() emptied the cover before waiting, so a null result needs no repaint.
    if (!image.isNull())
        Q_EMIT changed();
}
