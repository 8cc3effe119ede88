#pragma once

#include "Views/Article/CoverThumbnails.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

// The thumbnail one cover shows, for the widget that paints it. It asks the loader only while that
// widget is on screen; a new picture list empties it at once (the landscape shows), and a decode
// that arrives for a list no longer shown is dropped.
class CoverArtwork : public QObject
{
    Q_OBJECT

public:
    // Follows `owner`'s showing and hiding; owned by it.
    explicit CoverArtwork(QWidget *owner);

    // The loader to ask; the shared one unless set (tests hold decodes with their own).
    void setLoader(CoverThumbnails *loader);

    // The pictures to show, the first that decodes winning, for a large (shelf) or small cover.
    void setPictures(const QList<QUrl> &urls, bool large);

    // The decoded picture; null while the landscape shows.
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    // `image` changed.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void request();
    void clear();
    void decoded(const CoverThumbnails::Key &key, const QImage &image);
    CoverThumbnails &loader();

    QWidget *m_owner;
    QList<QUrl> m_urls;
    bool m_large = false;
    QPointer<CoverThumbnails> m_loader;
    QMetaObject::Connection m_connection;
    // What is shown or being decoded; none while the owner is off screen.
    std::optional<CoverThumbnails::Key> m_key;
    QImage m_image;
};
