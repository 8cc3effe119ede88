#pragma once

#include "Library/ArticleBlock.h"

#include <QList>
#include <QStringList>

// The spoken parts of an article in reading order. A part ends right after one of the split
// characters "。！？；!?;" or a line feed (which stays in it) or after 120 user-perceived characters,
// never runs across blocks and is never empty; picture blocks are not read, captions included.
// The engine takes them one at a time from a NarrationPartSource; this is all of them at once.
QStringList narrationParts(const QList<ArticleBlock> &blocks);
