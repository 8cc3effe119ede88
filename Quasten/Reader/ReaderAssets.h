#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>

template<typename T>
class QFutureWatcher;
class QWebEngineUrlRequestJob;

// Serves the reader page's pictures under "reading-image://cache/<key>" from the table of the page
// last loaded, so the page itself never touches the file system. Files are read and their type
// told from their bytes off the main thread; the bytes go out unchanged.
//
// The engine withdraws a request by destroying its job, so every pending read watches its job and
// answers only while the job lives.
class ReaderAssets : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    struct Picture {
        QByteArray bytes;
        QByteArray mimeType;
    };

    explicit ReaderAssets(QObject *parent = nullptr);
    ~ReaderAssets() override;

    // The picture key -> file table of a new page and the picture folder it must come from.
    // Requests already running keep their file.
    void setFiles(QMap<QString, QString> files, QString folder);
    const QMap<QString, QString> &files() const { return m_files; }
    // Reads whose job has neither been answered nor withdrawn.
    qsizetype pendingCount() const { return m_requests.size(); }

    // Tests hold a read here, on the reading thread, before the file is opened.
    void setReadHook(std::function<void(const QString &file)> hook) { m_readHook = std::move(hook); }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The picture in `file`, which must still lie directly in `folder` now that it is read (a link
    // put in its place after the page was made would otherwise serve any file), and hold a raster
    // picture. None otherwise.
    static std::optional<Picture> read(const QString &file, const QString &folder);

private:
    using Watcher = QFutureWatcher<std::optional<Picture>>;

    void finish(QWebEngineUrlRequestJob *job);

    QMap<QString, QString> m_files;
    QString m_folder;
    QHash<QWebEngineUrlRequestJob *, Watcher *> m_requests;
    std::function<void(const QString &)> m_readHook;
};
