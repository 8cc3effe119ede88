#include "Library/BodySearchCache.h"

#include "Core/FoldedTerm.h"
#include "Library/Article.h"

BodySearchCache::BodySearchCache()
{
    m_values.setMaxCost(totalCostLimit);
}

QString BodySearchCache::key(const Article &article)
{
    return article.id + u'/' + article.versionId;
}

QString BodySearchCache::joinedBody(const Article &article)
{
    qsizetype length = 0;
    for (const ArticleBlock &block : article.blocks)
        length += block.text.size() + 1;
    QString body;
    body.reserve(length);
    for (qsizetype i = 0; i < article.blocks.size(); ++i) {
        if (i > 0)
            body += u'\n';
        body += article.blocks[i].text;
    }
    return body;
}

bool BodySearchCache::mayContain(const FoldedTerm &term, const Article &article)
{
    if (article.blocks.size() < minimumBlocks)
        return true;
    const QString name = key(article);
    QString body;
    bool found = false;
    {
        // Only the lookup is locked: the body is copied out (a shared copy) and scanned outside.
        QMutexLocker locker(&m_lock);
        if (const QString *kept = m_values.object(name)) {
            body = *kept;
            found = true;
        }
    }
    if (!found) {
        body = joinedBody(article);
        QMutexLocker locker(&m_lock);
        // QCache deletes an entry whose cost exceeds the limit at once; the local copy stays usable.
        m_values.insert(name, new QString(body), 2 * body.size());
    }
    return term.occursIn(body);
}

bool BodySearchCache::mayContain(const QString &term, const Article &article)
{
    return mayContain(FoldedTerm(term), article);
}

bool BodySearchCache::holds(const Article &article) const
{
    QMutexLocker locker(&m_lock);
    return m_values.contains(key(article));
}
