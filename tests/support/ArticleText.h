#pragma once

#include "Library/Article.h"

#include <QList>
#include <QString>

// Articles made of plain blocks, for tests of what is read and shown of an article's text.
inline ArticleBlock textBlock(const QString &text, const QString &kind = QStringLiteral("paragraph"))
{
    ArticleBlock block;
    block.id = QStringLiteral("b") + QString::number(qHash(text + kind));
    block.kind = kind;
    block.text = text;
    return block;
}

inline Article articleOf(const QList<ArticleBlock> &blocks)
{
    Article article;
    article.id = QStringLiteral("a1");
    article.title = QStringLiteral("标题");
    article.blocks = blocks;
    return article;
}
