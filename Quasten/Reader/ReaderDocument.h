#pragma once

#include "Library/Article.h"
#include "Library/Topic.h"
#include "Reader/ReaderPosition.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One article as the reader page: a self-contained HTML document (style inline, no script, no
// network, no base address) and the table that tells the picture scheme which local file stands
// behind each picture key of the page. The injected page script relies on the attributes, element
// kinds and class names written here, and counts offsets over exactly the characters of each
// `data-text` element, so those elements hold the NFC block text and nothing else.
struct ReaderDocument {
    Article article;
    // The blocks shown, in page order: the article's own blocks or an excerpt of them.
    QList<ArticleBlock> blocks;
    // Block id -> scalar offset in the full block text where the shown text begins (0 when absent).
    QMap<QString, qint64> fragmentStarts;
    QList<Topic> topics;
    bool showsFrontMatter {true};
    bool canFinish {false};
    std::optional<QString> evidenceQuote {};
    // The library's picture folder (the open cache's root). Only picture files directly inside it
    // are put on the page; "" puts none.
    QString pictureFolder {};
    // Shown as one of several parts of a longer text (ReaderParts): which one, from 0, and how many
    // there are. The page then says so and offers the parts before and after.
    qsizetype part {0};
    qsizetype parts {1};

    friend bool operator==(const ReaderDocument &, const ReaderDocument &) = default;

    struct Page {
        QString html;
        // Picture key (decimal block index) -> canonical path of the local picture file.
        QMap<QString, QString> pictures;
    };

    Page render(const std::optional<ReaderPosition> &start, const std::optional<ReaderPosition> &quotePosition,
        double size, const QString &appearance) const;

    // The page in two pieces around the attributes that say where it opens (`startAttributes`),
    // so that the reader can take the start when the engine asks for the page, not when it began
    // writing it: render() is head + startAttributes(start) + tail.
    struct SplitPage {
        QString head;
        QString tail;
        QMap<QString, QString> pictures;
    };
    SplitPage renderAround(
        const std::optional<ReaderPosition> &quotePosition, double size, const QString &appearance) const;
    static QString startAttributes(const std::optional<ReaderPosition> &start);

    // Texts too long for the page are shown shortened there, each followed by a button that
    // copies all of it ("data-copy" names the text for fieldText()).
    QString frontMatter() const;
    QString discoverySources() const;
    // How much text the front matter lays out, in characters.
    qint64 frontMatterSize() const;
    // The whole of a text that the front matter shows shortened, by the name its copy button
    // carries; none for a name it does not know.
    std::optional<QString> fieldText(const QString &field) const;

    // HTML-escapes library text for element content and quoted attribute values.
    static QString escape(const QString &text);
    static QString topicLink(const Topic &topic);
    static QString linkedText(const QString &text, const QList<Topic> &topics);
    // An http or https link with a host; "" for any other address.
    static QString sourceLink(const QString &address, const QString &label, const QString &className);

    // The reading size as the page and the appearance call write it: shortest round-trip decimal
    // with at least one fractional digit (20 -> "20.0").
    static QString sizeText(double size);
    // The picture file behind a block's asset address: a "file:" address without host whose file
    // lies directly inside `folder` once symbolic links and dot segments are resolved. Returns the
    // canonical path, or "" when the address is anything else.
    static QString pictureFile(const QString &assetURL, const QString &folder);
    // The reader style sheet, placed verbatim in every page.
    static QString styleSheet();
    // The content-security policy of every page.
    static QString securityPolicy();

private:
    class Fields;
    QString frontMatter(Fields &fields) const;
    QString discoverySources(Fields &fields) const;
    QString section(qsizetype index, QMap<QString, QString> &pictures) const;
    QString partsNote() const;
    QString marksJson() const;
    QList<Topic> relatedTopics(const ArticleBlock &block) const;
};
