/*
 * Builds a topic's page from one snapshot: its kind and name, claims or a synthesis with source
 * buttons and related topics, then rows of quotes. shown() gathers the topic, the names of the
 * articles it quotes and its related topics; setInputs compares a fresh snapshot with m_shown and
 * rebuilds on a difference. build and its helpers read names from m_shown, not from the library
 * lists. Clicks leave the page as evidenceActivated or topicActivated signals.
 */
#include "Detail/TopicDetail.h"

#include "Core/UnicodeText.h"
#include "Detail/ColorTint.h"
#include "Detail/EvidenceLinkButton.h"
#include "Detail/QuoteRow.h"
#include "Detail/RowOrColumn.h"
#include "Detail/SelectableText.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/TrailingIconButton.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QFrame>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int headingSpace = 8;
constexpr int sectionSpacing = 9;
constexpr int claimSpacing = 5;
constexpr int claimLineGap = 7;
// The fallback label keeps this many user-perceived characters of the quote.
constexpr int fallbackGraphemes = 18;

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QWidget *heading(const QString &text)
{
    QLabel *label = plainLabel(text, TextStyle::font(TextStyle::Headline));
    AccessibleRole::set(label, QAccessible::Heading);
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    // The line is nothing but its filled background: the tint colours the Window role, and without
    // auto-fill it would not be painted.
    line->setAutoFillBackground(true);
    ColorTint::apply(line, ReadingPalette::rule(), QPalette::Window);
    return line;
}
} // namespace

TopicDetail::TopicDetail(const Topic &topic, const QList<Article> &availableArticles,
    const QList<Topic> &availableTopics, QWidget *parent)
    : DetailPage(parent)
    , m_shown(shown(topic, availableArticles, availableTopics))
{
    setObjectName(u"topic-detail"_s);
    build();
}

void TopicDetail::setInputs(const Topic &topic, const QList<Article> &availableArticles, const QList<Topic> &availableTopics)
{
    Shown next = shown(topic, availableArticles, availableTopics);
    // A library change that touches neither this topic nor the names it shows yields an equal
    // snapshot, and the widgets stay as they are.
    if (next == m_shown)
        return;
    m_shown = std::move(next);
    build();
}

QString TopicDetail::fallbackLabel(int claimIndex, int evidenceIndex, const QString &quote)
{
    // Indexes count from 0 and the label from 1: claim 0, evidence 1 reads "依据 1.2 · " and the
    // quote's start. The quote is appended after the arg calls, so a "%1" inside it is not taken
    // for a placeholder.
    return u"依据 %1.%2 · "_s.arg(claimIndex + 1).arg(evidenceIndex + 1)
        + UnicodeText::graphemePrefix(quote, fallbackGraphemes);
}

// Articles and topics that the topic does not name are left out, so changes to them do not make
// two snapshots differ.
TopicDetail::Shown TopicDetail::shown(const Topic &topic, const QList<Article> &articles, const QList<Topic> &topics)
{
    Shown result;
    result.topic = topic;

    // One pass over the library for the articles the quotes name, not one per quote.
    QSet<QString> wanted;
    const auto want = [&wanted](const QList<Evidence> &entries) {
        for (const Evidence &entry : entries)
            wanted.insert(entry.articleId);
    };
    // Pools the related ids of the claims; relatedLinks later picks out those of a single claim.
    QSet<QString> relatedIDs;
    for (const Claim &claim : topic.claims) {
        want(claim.evidence);
        for (const QString &id : claim.relatedTopicIDs.value_or(QList<QString>()))
            relatedIDs.insert(id);
    }
    want(topic.evidence);
    want(topic.mentions);
    for (const Article &article : articles) {
        // Once the wanted articles are found, the rest of the library need not be read.
        if (wanted.isEmpty())
            break;
        // remove is true the first time an id turns up, so with duplicate ids the first article
        // gives the names.
        if (wanted.remove(article.id)) {
            result.sources.insert(article.id, ArticlePresentation::shortSource(article));
            // The author is joined to the title when there is one: "A" and "T" give "A · T", and
            // no author gives "T" without a stray separator.
            QStringList whole;
            if (!article.author.isEmpty())
                whole.append(article.author);
            whole.append(ArticlePresentation::displayTitle(article));
            result.wholeSources.insert(article.id, whole.join(u" · "_s));
        }
    }

    QSet<QString> taken;
    for (const Topic &other : topics) {
        // Skips the topic itself, topics no claim relates to, and repeated ids. A related id
        // without a topic in the list adds nothing, so no dead button is made for it.
        if (other.id == topic.id || !relatedIDs.contains(other.id) || taken.contains(other.id))
            continue;
        taken.insert(other.id);
        result.related.append({other.id, other.name});
    }
    return result;
}

QString TopicDetail::sourceLabel(const Evidence &evidence, const QString &fallback) const
{
    // An article missing from the library yields an empty string here, as does one with an empty
    // short name; both take the fallback.
    const QString source = m_shown.sources.value(evidence.articleId);
    return source.isEmpty() ? fallback : source;
}

QString TopicDetail::wholeSourceLabel(const Evidence &evidence, const QString &fallback) const
{
    // Tests the short name, so the shown label and the accessible one fall back together.
    return sourceLabel(evidence, QString()).isEmpty() ? fallback : m_shown.wholeSources.value(evidence.articleId);
}

void TopicDetail::build()
{
    // Runs in full for the first page and after each changed snapshot; no widget is updated in
    // place.
    ++m_builds;
    const Topic &topic = m_shown.topic;
    QVBoxLayout *column = nullptr;
    QWidget *content = makeContent(&column);

    QLabel *kind = plainLabel(topic.kindLabel(), TextStyle::font(TextStyle::Callout));
    kind->setObjectName(u"topic-kind"_s);
    ColorTint::apply(kind, SystemColors::secondaryLabel());
    column->addWidget(kind);

    QLabel *name = plainLabel(topic.name, TextStyle::bookTitle(41, QFont::DemiBold));
    name->setObjectName(u"topic-name"_s);
    AccessibleRole::set(name, QAccessible::Heading);
    column->addWidget(name);

    // With neither claims nor a synthesis the heading is left out as well. If there are claims
    // they stand in place of the synthesis text.
    if (!topic.synthesis.isEmpty() || !topic.claims.isEmpty()) {
        column->addSpacing(headingSpace);
        QWidget *synthesisHeading = heading(u"综合"_s);
        synthesisHeading->setObjectName(u"topic-synthesis-heading"_s);
        column->addWidget(synthesisHeading);
        const QFont claimFont = TextStyle::bookTitle(20, QFont::Normal);
        if (!topic.claims.isEmpty()) {
            for (int index = 0; index < topic.claims.size(); ++index) {
                const Claim &claim = topic.claims.at(index);
                // One widget per claim keeps its text, sources and related topics at the tighter
                // claimSpacing, apart from the column's own spacing.
                auto *block = new QWidget;
                auto *parts = new QVBoxLayout(block);
                parts->setContentsMargins(0, 0, 0, 0);
                parts->setSpacing(claimSpacing);
                auto *text = new SelectableText(claim.text, claimFont, claimLineGap);
                text->setObjectName(u"claim-%1"_s.arg(index));
                parts->addWidget(text);
                // claimLinks and relatedLinks return null when they have nothing to show, so no
                // empty widget adds spacing.
                if (QWidget *links = claimLinks(claim.evidence, index))
                    parts->addWidget(links);
                if (QWidget *related = relatedLinks(claim.relatedTopicIDs.value_or(QList<QString>())))
                    parts->addWidget(related);
                column->addWidget(block);
            }
        } else {
            auto *text = new SelectableText(topic.synthesis, claimFont, claimLineGap);
            text->setObjectName(u"topic-synthesis"_s);
            column->addWidget(text);
            // The synthesis counts as claim 0, so its fallback labels start at 1.1. The object
            // names cannot clash with a claim's, as the two branches exclude each other.
            if (QWidget *links = claimLinks(topic.evidence, 0))
                column->addWidget(links);
        }
    }

    // Added even when the topic has no evidence, leaving the heading alone; the mentions section
    // needs at least one entry.
    evidenceSection(column, u"重点讨论"_s, topic.evidence);
    if (!topic.mentions.isEmpty())
        evidenceSection(column, u"其他提及"_s, topic.mentions);
    setContent(content);
}

QWidget *TopicDetail::claimLinks(const QList<Evidence> &evidence, int claimIndex)
{
    if (evidence.isEmpty())
        return nullptr;
    auto *links = new RowOrColumn;
    for (int index = 0; index < evidence.size(); ++index) {
        const Evidence &entry = evidence.at(index);
        // Numbered by place in the claim, so two quotes with unknown sources still get different
        // labels.
        const QString fallback = fallbackLabel(claimIndex, index, entry.quote);
        auto *button = new EvidenceLinkButton(sourceLabel(entry, fallback), entry.quote);
        button->setObjectName(u"claim-%1-evidence-%2"_s.arg(claimIndex).arg(index));
        // The label may be the shortened title; the name is the whole one.
        button->setAccessibleName(wholeSourceLabel(entry, fallback));
        // The owner may replace this page when it hears of it: the signal carries the lambda's copy.
        connect(button, &QAbstractButton::clicked, this, [this, entry] { Q_EMIT evidenceActivated(entry); });
        links->addWidget(button);
    }
    return links;
}

QWidget *TopicDetail::relatedLinks(const QList<QString> &ids)
{
    // Filtering m_shown.related keeps the topic list's order, not the order of the claim's ids,
    // and shows an id listed twice once.
    const QSet<QString> listed(ids.cbegin(), ids.cend());
    QList<std::pair<QString, QString>> taken;
    for (const auto &topic : m_shown.related)
        if (listed.contains(topic.first))
            taken.append(topic);
    if (taken.isEmpty())
        return nullptr;

    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(claimSpacing);
    QLabel *caption = plainLabel(u"关联知识"_s, TextStyle::font(TextStyle::Caption));
    ColorTint::apply(caption, SystemColors::secondaryLabel());
    layout->addWidget(caption);
    for (const auto &[id, name] : taken) {
        auto *button = new TrailingIconButton(name, u"arrow.up.right"_s);
        button->setObjectName(u"related-topic-"_s + id);
        button->setAccessibleName(name);
        button->setAutoDefault(false);
        // The init-capture copies the id into the lambda, since `taken` is gone by the time of a
        // click.
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { Q_EMIT topicActivated(id); });
        layout->addWidget(button, 0, Qt::AlignLeading);
    }
    return block;
}

void TopicDetail::evidenceSection(QVBoxLayout *column, const QString &title, const QList<Evidence> &entries)
{
    auto *section = new QWidget;
    // The object name is chosen by comparing the title, so the text here must stay the same as the
    // one build passes for the first section.
    section->setObjectName(title == u"重点讨论"_s ? u"topic-evidence"_s : u"topic-mentions"_s);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, sectionSpacing, 0, 0);
    layout->setSpacing(sectionSpacing);
    layout->addWidget(heading(title));
    for (const Evidence &entry : entries) {
        layout->addWidget(divider());
        auto *row = new QuoteRow(entry.quote, sourceLabel(entry, u"查看原文"_s));
        row->setObjectName(u"evidence-"_s + entry.articleId + u'-' + entry.blockId);
        // Replaces the description QuoteRow set from its short source, so it has to follow the
        // constructor; the row still paints the short name.
        row->setAccessibleDescription(wholeSourceLabel(entry, u"查看原文"_s));
        // The entry is captured by value because the reference points into m_shown, which
        // setInputs may replace.
        connect(row, &QAbstractButton::clicked, this, [this, entry] { Q_EMIT evidenceActivated(entry); });
        layout->addWidget(row);
    }
    column->addWidget(section);
}
