#include "Views/Article/CoverThumbnails.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent>


namespace {
// Shelf thumbnails are a few megabytes each, row thumbnails tens of kilobytes: this keeps a screenful
// of both and the rows just scrolled past. Costs are in kilobytes.
constexpr int cacheKilobytes = 48 * 1024;

int costOf(const QImage &image)
{
    return int(qMax<qsizetype>(1, image.sizeInBytes() / 1024));
}
} // namespace

size_t qHash(const CoverThumbnails::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.urls, key.maxPixel);
}

CoverThumbnails::CoverThumbnails(Decoder decoder, QObject *parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_cache(cacheKilobytes)
{
}

CoverThumbnails::~CoverThumbnails()
{
    // Running decodes finish on their worker thread; their results have nowhere to go.
    for (QFutureWatcher<QImage> *watcher : std::as_const(m_running))
        watcher->disconnect(this);
}

CoverThumbnails &CoverThumbnails::shared()
{
    static CoverThumbnails *instance = new CoverThumbnails(&CoverThumbnails::decode, qApp);
    return *instance;
}

int CoverThumbnails::maxPixel(qreal devicePixelRatio, bool large)
{
    return int(devicePixelRatio * (large ? 960 : 110));
}

std::optional<QImage> CoverThumbnails::thumbnail(const Key &key)
{
    if (const QImage *cached = m_cache.object(key))
        return *cached;
    if (!m_running.contains(key)) {
        auto *watcher = new QFutureWatcher<QImage>(this);
        m_running.insert(key, watcher);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, key] { finished(key); });
        watcher->setFuture(QtConcurrent::run(m_decoder, key.urls, key.maxPixel));
    }
    return std::nullopt;
}

void CoverThumbnails::finished(const Key &key)
{
    QFutureWatcher<QImage> *watcher = m_running.take(key);
    if (!watcher)
        return;
    const QImage image = watcher->future().result();
    watcher->deleteLater();
    m_cache.insert(key, new QImage(image), costOf(image));
    Q_EMIT decoded(key, image);
}

QImage CoverThumbnails::decode(QList<QUrl> urls, int maxPixel)
{
    for (const QUrl &url : std::as_const(urls)) {
        if (!url.isLocalFile())
            continue;
        QImageReader reader(url.toLocalFile());
        // Picture files are named by their checksum, without a suffix.
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        // Scaled while decoding where the format allows it (JPEG), so a large picture is never
        // decoded whole. Rotation swaps the sides but keeps the longer one.
        const QSize size = reader.size();
        if (size.isValid() && maxPixel > 0) {
            const int longer = qMax(size.width(), size.height());
            if (longer > maxPixel) {
                // Whole numbers: 300 × 110 / 1200 is 27.5 and rounds up, which doubles miss.
                const auto scaled = [&](int side) {
                    return int(qMax<qint64>(1, (qint64(side) * maxPixel + longer / 2) / longer));
                };
                reader.setScaledSize(QSize(scaled(size.width()), scaled(size.height())));
            }
        }
        QImage image = reader.read();
        if (image.isNull())
            continue;
        // A format that does not tell its size before decoding.
        if (maxPixel > 0 && qMax(image.width(), image.height()) > maxPixel)
            image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return {};
}
