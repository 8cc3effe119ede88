#pragma once

#include "Detail/DetailPage.h"
#include "Library/Article.h"
#include "Library/Evidence.h"
#include "Library/Topic.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class QVBoxLayout;

// The page of one knowledge topic: its kind and name, the synthesis or the claims with their
// evidence buttons and related topics, and the quotes that discuss and that mention it. Quotes and
// evidence buttons ask for the evidence reader (evidenceActivated), related topics for their own
// page (topicActivated).
//
// The page keeps only what it shows of the library: the short source of each article its quotes
// come from and the related topics its claims can reach. A new copy of the library rebuilds the page
// only when one of those changed, and a rebuild keeps the scroll position.
class TopicDetail : public DetailPage
{
    Q_OBJECT

public:
    TopicDetail(const Topic &topic, const QList<Article> &availableArticles, const QList<Topic> &availableTopics,
        QWidget *parent = nullptr);

    // The store published a new library: rebuilds when what the page shows changed.
    void setInputs(const Topic &topic, const QList<Article> &availableArticles, const QList<Topic> &availableTopics);

    const Topic &topic() const { return m_shown.topic; }
    // How often the page has been built; a copy of the library that changes nothing shown leaves it.
    int builds() const { return m_builds; }

    // The numbered label of a claim's evidence whose article is not in the library.
    static QString fallbackLabel(int claimIndex, int evidenceIndex, const QString &quote);

Q_SIGNALS:
    void evidenceActivated(const Evidence &evidence);
    void topicActivated(const QString &topicID);

private:
    // Everything the page shows, drawn from its inputs.
    struct Shown {
        Topic topic;
        // Article id -> its short source, for the articles the quotes come from.
        QHash<QString, QString> sources;
        // Article id -> author and whole title: what a screen reader says for the short source.
        QHash<QString, QString> wholeSources;
        // (id, name) of every topic that some claim relates to, in the library's order, without
        // this page's own topic.
        QList<std::pair<QString, QString>> related;

        friend bool operator==(const Shown &, const Shown &) = default;
    };

    static Shown shown(const Topic &topic, const QList<Article> &articles, const QList<Topic> &topics);
    void build();
    QString sourceLabel(const Evidence &evidence, const QString &fallback) const;
    QString wholeSourceLabel(const Evidence &evidence, const QString &fallback) const;
    QWidget *claimLinks(const QList<Evidence> &evidence, int claimIndex);
    QWidget *relatedLinks(const QList<QString> &ids);
    void evidenceSection(QVBoxLayout *column, const QString &title, const QList<Evidence> &entries);

    Shown m_shown;
    int m_builds = 0;
};
