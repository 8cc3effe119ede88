/*
 * Builds a made-up library snapshot of a chosen size from a seed. Sentences are put together from
 * fixed word lists by a number generator whose state each draw advances, while an article's id,
 * dates and flags follow from its index, so a test can tell which article has which trait.
 * snapshot() rewinds the state, makes the articles, and only then the topics, whose claims quote
 * those articles. An extra draw, or a list of another length, therefore changes the text that
 * comes after it.
 */
#include "LibraryGenerator.h"

#include "Core/UnicodeText.h"
#include "Library/ServicePaths.h"

#include <QStringList>

namespace {
const QStringList subjects = {
    QStringLiteral("城市的公共交通"),
    QStringLiteral("这项研究"),
    QStringLiteral("开源社区"),
    QStringLiteral("作者"),
    QStringLiteral("新的数据库引擎"),
    QStringLiteral("长江流域的湿地"),
    QStringLiteral("一位老教师"),
    QStringLiteral("远程办公的团队"),
    QStringLiteral("量子计算"),
    QStringLiteral("这座小镇的书店"),
};
const QStringList verbs = {
    QStringLiteral("正在改变"),
    QStringLiteral("重新审视了"),
    QStringLiteral("悄悄影响着"),
    QStringLiteral("详细记录了"),
    QStringLiteral("低估了"),
    QStringLiteral("依赖于"),
    QStringLiteral("证明了"),
};
// The emoji is one Unicode scalar but two QString units, so text holding it tells scalar offsets
// and string indices apart.
const QStringList objects = {
    QStringLiteral("人们阅读长文的习惯"),
    QStringLiteral("数据在设备之间同步的方式"),
    QStringLiteral("年轻人的就业选择"),
    QStringLiteral("候鸟迁徙的路线"),
    QStringLiteral("软件维护的长期成本"),
    QStringLiteral("城市夜晚的噪声水平"),
    QStringLiteral("教育资源的分配"),
    QStringLiteral("一杯咖啡的真实价格"),
    QStringLiteral("😀 这类表情符号的含义"),
};
// Every tail ends in one full stop, which article() cuts off with chopped(1) to make titles and
// headings.
const QStringList tails = {
    QStringLiteral("。"),
    QStringLiteral("，这一点常被忽视。"),
    QStringLiteral("，而且影响深远。"),
    QStringLiteral("——至少数据是这样显示的。"),
    QStringLiteral("，正如「早期观察」所预料的。"),
};
const QStringList topicNames = {
    QStringLiteral("公共交通"),
    QStringLiteral("开源社区"),
    QStringLiteral("数据库"),
    QStringLiteral("湿地保护"),
    QStringLiteral("远程办公"),
    QStringLiteral("量子计算"),
    QStringLiteral("独立书店"),
    QStringLiteral("鲁迅"),
    QStringLiteral("费曼"),
    QStringLiteral("城市噪声"),
};
} // namespace

LibraryGenerator::LibraryGenerator(quint32 seed)
    : m_seed(seed)
    , m_state(seed)
{
}

// A tiny linear congruential generator: the same seed gives the same library on every platform.
static quint32 next(quint64 &state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat soon, so the top 31 are used; the result stays below
    // 2^31 and fits an int.
    return quint32(state >> 33);
}

QString LibraryGenerator::sentence()
{
    return subjects[next(m_state) % subjects.size()] + verbs[next(m_state) % verbs.size()]
        + objects[next(m_state) % objects.size()] + tails[next(m_state) % tails.size()];
}

QString LibraryGenerator::paragraph(int sentences)
{
    QString text;
    for (int i = 0; i < sentences; ++i)
        text += sentence();
    return text;
}

// The sentences depend on m_state, so the same index gets other words when called at another
// point. Every fourth article highlights its block 1, so blocksPerArticle must be at least 2.
Article LibraryGenerator::article(int index, int blocksPerArticle)
{
    const QString id = QStringLiteral("art-%1").arg(index, 5, 10, QLatin1Char('0'));
    Article article;
    article.id = id;
    article.versionId = QStringLiteral("v%1").arg(1 + index % 3);
    article.title = sentence().chopped(1);
    article.author = index % 4 ? QStringLiteral("作者%1号").arg(index % 17) : QString();
    article.sourceURL = QStringLiteral("https://example.org/posts/%1").arg(index);
    article.status = index % 50 == 7 ? ArticleStatus::Failed : ArticleStatus::Ready;
    article.failure = article.status == ArticleStatus::Failed ? QStringLiteral("页面无法访问") : QString();
    article.summary = paragraph(2);
    article.commentary = index % 3 ? QString() : QStringLiteral("值得一读。");
    // Days stop at 28 so that every month has them: index 13 gives 2026-02-14T08:13:00Z.
    article.createdAt = QStringLiteral("2026-%1-%2T08:%3:00Z")
                            .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                            .arg(1 + index % 28, 2, 10, QLatin1Char('0'))
                            .arg(index % 60, 2, 10, QLatin1Char('0'));
    article.sharedBy = index % 5 ? QString() : QStringLiteral("小林");
    article.discoveryURL = index % 6 ? QString() : QStringLiteral("https://social.example/p/%1").arg(index);
    article.knowledgeStatus = QStringLiteral("ready");
    // Only even indices get a cover, so the letter is a, c or e and many articles share a picture.
    article.coverURL = index % 2 ? QString() : ServicePaths::picture(QString(64, QLatin1Char('a' + index % 6)));
    article.points = {sentence(), sentence(), sentence()};
    for (int b = 0; b < blocksPerArticle; ++b) {
        ArticleBlock block;
        block.id = QStringLiteral("b%1").arg(b);
        block.sourceURL = article.sourceURL;
        // The kinds repeat every ten blocks. Positions 1, 2, 3, 5 and 7 are paragraphs, so block
        // 1, which highlights and evidence quote, has text.
        switch (b % 10) {
        case 0:
            block.kind = QStringLiteral("heading");
            block.text = sentence().chopped(1);
            break;
        case 4:
            block.kind = QStringLiteral("list");
            block.text = sentence() + u'\n' + sentence() + u'\n' + sentence();
            break;
        case 6:
            block.kind = QStringLiteral("quote");
            block.text = paragraph(2);
            break;
        case 8:
            block.kind = QStringLiteral("code");
            block.text = QStringLiteral("for (auto 文章 : 书库)\n    阅读(文章);");
            break;
        case 9:
            block.kind = QStringLiteral("image");
            // b % 10 is 9 here, so every image block names the same picture.
            block.assetURL = ServicePaths::picture(QString(64, QLatin1Char('0' + b % 10)));
            block.width = 1200;
            block.height = 800;
            break;
        default:
            block.kind = QStringLiteral("paragraph");
            block.text = paragraph(3 + int(next(m_state) % 4));
        }
        article.blocks.append(block);
    }
    if (index % 4 == 0) {
        Personal personal;
        personal.revision = index;
        personal.folder = index % 8 ? QStringLiteral("稍后读") : QStringLiteral("研究");
        personal.archived = index % 12 == 0;
        personal.note = index % 16 ? QString() : QStringLiteral("第二段的论证很有意思。");
        const ArticleBlock &block = article.blocks[1];
        // The stored start and the start of the slice are both 2 and must agree, or the quote
        // would not match its offset.
        personal.highlights.append(Highlight {block.id, 2, UnicodeText::scalarSlice(block.text, 2, 6), QString()});
        article.personal = personal;
    }
    if (index % 6 == 0)
        article.discoveries
            = QList<Discovery> {{article.discoveryURL, QStringLiteral("阿青"), QStringLiteral("转发推荐")}};
    if (index % 10 == 3)
        article.missingImages = 1;
    return article;
}

Snapshot LibraryGenerator::snapshot(int articleCount, int blocksPerArticle, int topicCount)
{
    m_state = m_seed;
    Snapshot snapshot;
    snapshot.revision = 1000 + articleCount;
    for (int i = 0; i < articleCount; ++i) {
        snapshot.articles.append(article(i, blocksPerArticle));
        if (i % 3 == 0) {
            const Article &a = snapshot.articles.last();
            snapshot.progress.append(ReadingProgress {
                a.id, a.versionId, QStringLiteral("b2"), 5, i % 9 == 0, QStringLiteral("2026-12-01T10:00:00Z"), i});
        }
    }
    // A negative count asks for one topic per ten articles, but at least one: 250 articles give
    // 25, 5 give 1. Zero means no topics.
    if (topicCount < 0)
        topicCount = qMax(1, articleCount / 10);
    for (int t = 0; t < topicCount; ++t) {
        Topic topic;
        topic.id = QStringLiteral("topic-%1").arg(t);
        // Past the tenth topic the number is appended to keep names distinct: topic 12 is 数据库12.
        topic.name = topicNames[t % topicNames.size()] + (t < topicNames.size() ? QString() : QString::number(t));
        topic.kind = t % 3 == 0 ? QStringLiteral("person") : QStringLiteral("concept");
        topic.synthesis = paragraph(3);
        // Without articles a topic gets no claims, which also keeps the `% articleCount` below
        // from dividing by zero.
        for (int c = 0; c < 3 && articleCount > 0; ++c) {
            Claim claim;
            claim.text = sentence();
            // The last topic links back to topic-0, and a lone topic to itself.
            if (c == 0)
                claim.relatedTopicIDs = QList<QString> {QStringLiteral("topic-%1").arg((t + 1) % topicCount)};
            for (int e = 0; e < 2; ++e) {
                // Topic 1, claim 2, evidence 1 gives 7 + 6 + 1 = 14, which is article 4 out of 10.
                // The second source of a claim is the article after the first, wrapping at the
                // end.
                const Article &source = snapshot.articles[(t * 7 + c * 3 + e) % articleCount];
                const ArticleBlock &block = source.blocks.value(1 % source.blocks.size());
                // Normalised first, so that offset and quote count scalars of the same text; the
                // minimum keeps the offset inside a short one.
                const QString text = UnicodeText::nfc(block.text);
                const qint64 offset = qMin<qint64>(3, UnicodeText::scalarCount(text));
                claim.evidence.append(Evidence {
                    source.id, source.versionId, block.id, offset, UnicodeText::scalarSlice(text, offset, 8)});
            }
            topic.claims.append(claim);
        }
        topic.evidence = topic.claims.isEmpty() ? QList<Evidence>() : topic.claims.first().evidence;
        topic.mentions = topic.claims.isEmpty() ? QList<Evidence>() : topic.claims.last().evidence;
        snapshot.topics.append(topic);
    }
    return snapshot;
}
