#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

template<class T>
class QFutureWatcher;

// Decodes the small pictures that covers show, off the main thread, and keeps the results. Every
// cover and every row that paints a cover asks the one shared loader, so a picture decoded for a row
// scrolled away and back is not decoded again.
class CoverThumbnails : public QObject
{
    Q_OBJECT

public:
    // One thumbnail: the first of `urls` that decodes, its longer side at most `maxPixel`.
    struct Key {
        QList<QUrl> urls;
        int maxPixel = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    // Runs on a worker thread; sees only its arguments.
    using Decoder = std::function<QImage(QList<QUrl> urls, int maxPixel)>;

    explicit CoverThumbnails(Decoder decoder = &CoverThumbnails::decode, QObject *parent = nullptr);
    ~CoverThumbnails() override;

    // The application's loader.
    static CoverThumbnails &shared();

    // The longer side in pixels for a cover on a screen of that scale: 960 points on the shelf,
    // 110 in rows.
    static int maxPixel(qreal devicePixelRatio, bool large);

    // The decoded thumbnail (a null image when none of the files decodes); none while it is still
    // decoding, in which case a decode has been started and `decoded` follows.
    std::optional<QImage> thumbnail(const Key &key);

    // The first file of `urls` that decodes, upright, scaled down to a longer side of `maxPixel`
    // (never enlarged); a null image when none does.
    static QImage decode(QList<QUrl> urls, int maxPixel);

Q_SIGNALS:
    void decoded(const CoverThumbnails::Key &key, const QImage &image);

private:
    void finished(const Key &key);

    Decoder m_decoder;
    QCache<Key, QImage> m_cache;
    QHash<Key, QFutureWatcher<QImage> *> m_running;
};

size_t qHash(const CoverThumbnails::Key &key, size_t seed = 0) noexcept;
