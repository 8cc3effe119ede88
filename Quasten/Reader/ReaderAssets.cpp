/*
 * Answers a picture request by looking its key up in the current table, reading the file on a pool
 * thread and replying from this object's thread. requestStarted enters the job and its watcher in
 * m_requests; the end of the read (finish) and the destruction of the job both take the entry out,
 * and whichever comes first leaves the other nothing to do. setFiles must have supplied a page's
 * table before that page's requests can be found.
 */
#include "Reader/ReaderAssets.h"

#include "Reader/ReaderDocument.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

ReaderAssets::ReaderAssets(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

ReaderAssets::~ReaderAssets() = default;

void ReaderAssets::setFiles(QMap<QString, QString> files, QString folder)
{
    m_files = std::move(files);
    m_folder = std::move(folder);
}

std::optional<ReaderAssets::Picture> ReaderAssets::read(const QString &file, const QString &folder)
{
    const QString resolved = ReaderDocument::pictureFile(QUrl::fromLocalFile(file).toString(), folder);
    // pictureFile also accepts a name that is not on disk yet; isFile turns that away here, and a
    // directory too.
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile())
        return std::nullopt;
    // Read, never mapped: a mapped file that another process truncates meanwhile ends this one.
    QFile source(resolved);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = source.readAll();
    // readAll returns what it got before an error, so without this check a partly read picture
    // would be served.
    if (source.error() != QFileDevice::NoError)
        return std::nullopt;
    // Picture names carry no extension; only the content tells the type.
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    if (!type.isValid() || !type.name().startsWith("image/"_L1) || type.inherits(u"image/svg+xml"_s))
        return std::nullopt;
    return Picture {std::move(bytes), type.name().toLatin1()};
}

void ReaderAssets::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // The path "/3" gives the key "3", the form in which section() writes it.
    const QString key = url.path(QUrl::FullyEncoded).mid(1);
    const auto entry = m_files.constFind(key);
    if (url.host(QUrl::FullyEncoded) != "cache"_L1 || entry == m_files.cend()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }

    auto *watcher = new Watcher(this);
    m_requests.insert(job, watcher);
    // A withdrawn request is a destroyed job: nothing may reach it afterwards.
    connect(job, &QObject::destroyed, this, [this, job] {
        if (Watcher *pending = m_requests.take(job)) {
            pending->disconnect(this);
            pending->deleteLater();
        }
    });
    // Connected before setFuture, so a read that ends at once is still noticed.
    connect(watcher, &Watcher::finished, this, [this, live = QPointer(job)] {
        if (live)
            finish(live);
    });
    // Copies, because setFiles may replace the members while the pool thread is reading.
    const QString file = *entry;
    const QString folder = m_folder;
    const auto hook = m_readHook;
    watcher->setFuture(QtConcurrent::run([file, folder, hook] {
        if (hook)
            hook(file);
        return read(file, folder);
    }));
}

void ReaderAssets::finish(QWebEngineUrlRequestJob *job)
{
    Watcher *watcher = m_requests.take(job);
    if (!watcher)
        return;
    watcher->deleteLater();
    const std::optional<Picture> picture = watcher->result();
    job->disconnect(this);
    if (!picture) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The job owns the buffer, which must outlive this call while the reply is being read.
    auto *body = new QBuffer(job);
    body->setData(picture->bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(picture->mimeType, body);
}
