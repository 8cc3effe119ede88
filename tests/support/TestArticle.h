#pragma once

#include "Library/Article.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// An article for a test, built in one expression: ready, of version "v1", with only what the test
// names; everything else stays empty, as in an article the service sends without it.
//     const Article article = TestArticle(u"a1"_s).title(u"标题"_s).paragraphs({u"第一段"_s});
class TestArticle
{
public:
    explicit TestArticle(QString id)
    {
        m_article.id = std::move(id);
        m_article.versionId = QStringLiteral("v1");
        m_article.status = ArticleStatus::Ready;
    }

    TestArticle &version(QString versionId) { return set(&Article::versionId, std::move(versionId)); }
    TestArticle &title(QString title) { return set(&Article::title, std::move(title)); }
    TestArticle &author(QString author) { return set(&Article::author, std::move(author)); }
    TestArticle &source(QString sourceURL) { return set(&Article::sourceURL, std::move(sourceURL)); }
    TestArticle &status(ArticleStatus status) { return set(&Article::status, std::move(status)); }
    // The service's word for it, as a table of cases writes it.
    TestArticle &status(const QString &word) { return status(ArticleStatus::fromText(word)); }
    TestArticle &knowledge(QString knowledgeStatus)
    {
        return set(&Article::knowledgeStatus, std::move(knowledgeStatus));
    }
    TestArticle &createdAt(QString createdAt) { return set(&Article::createdAt, std::move(createdAt)); }
    TestArticle &discovery(QString discoveryURL) { return set(&Article::discoveryURL, std::move(discoveryURL)); }
    TestArticle &cover(QString coverURL) { return set(&Article::coverURL, std::move(coverURL)); }
    TestArticle &personal(std::optional<Personal> personal) { return set(&Article::personal, std::move(personal)); }
    // In place of the blocks so far.
    TestArticle &blocks(QList<ArticleBlock> blocks) { return set(&Article::blocks, std::move(blocks)); }
    // After the blocks so far, one paragraph block per text, numbered on from "b1".
    TestArticle &paragraphs(const QStringList &texts)
    {
        for (const QString &text : texts) {
            ArticleBlock block;
            block.id = QStringLiteral("b") + QString::number(m_article.blocks.size() + 1);
            block.kind = QStringLiteral("paragraph");
            block.text = text;
            m_article.blocks.append(std::move(block));
        }
        return *this;
    }

    operator Article() const & { return m_article; }
    operator Article() && { return std::move(m_article); }

private:
    template<class Field, class Value>
    TestArticle &set(Field Article::*field, Value &&value)
    {
        m_article.*field = std::forward<Value>(value);
        return *this;
    }

    Article m_article;
};
