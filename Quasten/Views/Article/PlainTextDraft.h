#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTextDocument;

// The text of a plain-text editor exactly as the user left it. QTextDocument keeps a line break
// of any kind ("\n", "\r\n", "\r", U+2029) as one block separator, and toPlainText() writes
// U+00A0 as a space and U+2028 as a line feed: reading the text back after a keystroke would
// rewrite characters the user never touched (a note written on another device). The draft keeps
// the text it was given and applies to it only the edits made in the document.
class PlainTextDraft : public QObject
{
    Q_OBJECT

public:
    // Puts `text` into `document` and follows its edits; lives as long as the document.
    PlainTextDraft(QTextDocument *document, QString text);

    const QString &text() const { return m_text; }

Q_SIGNALS:
    void changed(const QString &text);

private:
    void follow();
    // Where the characters of `raw` start in `text`: the document's separators stand for one or
    // two characters of the text. Empty when the two do not correspond.
    static QList<qsizetype> startsOf(const QString &text, const QString &raw);

    QTextDocument *m_document;
    QString m_text;
    // The document's raw text as last seen, and where each of its characters starts in m_text
    // (one entry more, for the end).
    QString m_raw;
    QList<qsizetype> m_starts;
};
