#pragma once

#include "Views/CoverThumbnails.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <optional>

// The thumbnail one cover shows. A new picture list empties it at once (the landscape shows) and
// asks the loader; a decode that arrives for a list no longer shown is dropped.
class CoverArtwork : public QObject
{
    Q_OBJECT

public:
    explicit CoverArtwork(QObject *parent = nullptr);

    // The loader to ask; the shared one unless set (tests hold decodes with their own).
    void setLoader(CoverThumbnails *loader);

    // Shows the thumbnail of `urls` at `maxPixel`; nothing when that is what it shows already.
    void show(const QList<QUrl> &urls, int maxPixel);
    // Shows nothing and drops what is still decoding (the cover left the screen).
    void clear();

    // The decoded picture; null while the landscape shows.
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    // `image` changed.
    void changed();

private:
    void decoded(const CoverThumbnails::Key &key, const QImage &image);
    CoverThumbnails &loader();

    QPointer<CoverThumbnails> m_loader;
    QMetaObject::Connection m_connection;
    std::optional<CoverThumbnails::Key> m_key;
    QImage m_image;
};
