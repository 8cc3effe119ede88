#pragma once

#include "Library/Snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

// One answer of the fake service: status, headers besides Content-Length, body.
struct FakeReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static FakeReply json(int status, const QJsonObject &object);
    static FakeReply json(int status, const QByteArray &jsonText);
    static FakeReply error(int status, const QString &message);
};

// The library side of the fake reading service: real state behind the library calls. Every change
// raises the library revision, and each record remembers the revision of its last change, so
// "/v1/sync?after=" answers exactly the records changed since then and the ids removed since then.
// It knows nothing of HTTP transport, tokens or knobs (FakeReadingService does that).
class FakeLibrary
{
public:
    struct Capture {
        QString url;
        QString operationId;
        bool allowDeviceFallback = false;
        std::optional<QJsonObject> snapshot;
        QString articleId;
    };
    struct Retry {
        QString articleId;
        QJsonObject body;
    };

    FakeLibrary();

    // Replaces the whole library. Deltas from revisions before the seed's are answered as resets.
    void seed(const Snapshot &snapshot);
    Snapshot snapshot() const;
    qint64 revision() const { return m_revision; }
    std::optional<Article> article(const QString &id) const;
    std::optional<ReadingProgress> progress(const QString &articleId) const;

    // Changes made "on the service": each one is a new revision that the next delta carries.
    // Replacing an article with another versionId keeps the old version for the versions call.
    void putArticle(const Article &article);
    void removeArticle(const QString &id);
    void putTopic(const Topic &topic);
    void removeTopic(const QString &id);
    void putProgress(const ReadingProgress &progress);
    void removeProgress(const QString &articleId);
    // Forgets the change history: every client revision gets a reset delta next time.
    void forgetHistory();

    // Pictures are served under "/v1/assets/" + their SHA-256; returns that path.
    QString addPicture(const QByteArray &bytes);

    // Capture bookkeeping. A capture makes a "pending" article; these move it along.
    QList<Capture> captures() const { return m_captures; }
    QList<Retry> retries() const { return m_retries; }
    QList<QJsonObject> plans() const { return m_plans; }
    void setCaptureTarget(const QString &url, const QString &target);
    // pending -> ready with a short body (knowledge still "pending"); false if no such article.
    bool finishCapture(const QString &articleId);
    // knowledgeStatus -> "ready"
    bool finishKnowledge(const QString &articleId);
    bool failCapture(const QString &articleId, const QString &failure, const std::optional<QString> &deviceFallback);
    // One step for every article still under way (used by the stand-alone program's timer).
    void advance();

    // The library calls. `segments` are the decoded path segments ("v1", "articles", id, ...).
    FakeReply handle(const QByteArray &method, const QStringList &segments, const QUrlQuery &query,
        const QByteArray &body);

private:
    qint64 bump();
    int articleIndex(const QString &id) const;
    int progressIndex(const QString &articleId) const;

    FakeReply library() const;
    FakeReply sync(const QUrlQuery &query) const;
    FakeReply capture(const QJsonObject &body);
    FakeReply plan(const QJsonObject &body);
    FakeReply retry(const QString &id, const QJsonObject &body);
    FakeReply saveProgress(const QString &id, const QJsonObject &body);
    FakeReply savePersonal(const QString &id, const QByteArray &body);
    FakeReply version(const QString &id, const QString &versionId) const;
    FakeReply picture(const QString &name) const;

    qint64 m_revision = 0;
    qint64 m_floor = 0;
    QList<Article> m_articles;
    QList<Topic> m_topics;
    QList<ReadingProgress> m_progress;
    QHash<QString, qint64> m_articleChanged;
    QHash<QString, qint64> m_topicChanged;
    QHash<QString, qint64> m_progressChanged;
    QHash<QString, qint64> m_articleRemoved;
    QHash<QString, qint64> m_topicRemoved;
    QHash<QString, qint64> m_progressRemoved;
    QHash<QString, Article> m_versions; // id + "\n" + versionId
    // The whole library's answer of the current revision: every change bumps the revision, and a
    // service answers a large library without encoding it anew for each client.
    mutable std::optional<std::pair<qint64, QByteArray>> m_libraryJson;
    QHash<QString, QByteArray> m_pictures;
    QList<Capture> m_captures;
    QHash<QString, QString> m_captureByOperation; // operation id -> article id
    QHash<QString, FakeReply> m_progressByOperation;
    QList<Retry> m_retries;
    QList<QJsonObject> m_plans;
    QHash<QString, QString> m_targets;
    int m_nextCapture = 1;
};
