#pragma once

#include "Library/Snapshot.h"

// A deterministic, realistic library for tests and benchmarks: Chinese articles of headings,
// paragraphs, lists, quotes, code and pictures, topics whose claims and evidence quote real passages
// at their scalar offsets, progress and personal layers on some articles.
class LibraryGenerator
{
public:
    explicit LibraryGenerator(quint32 seed = 20261216);

    Snapshot snapshot(int articleCount, int blocksPerArticle = 30, int topicCount = -1);
    Article article(int index, int blocksPerArticle = 30);

private:
    QString sentence();
    QString paragraph(int sentences);

    quint32 m_seed;
    quint64 m_state;
};
