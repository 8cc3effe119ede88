#pragma once

#include <QTextEdit>

#include <memory>

class QTextDocument;

// A read-only, selectable plain text in the book face with extra space between its lines, as tall
// as its text at the width it is given (no scrolling, no frame). A label cannot space its lines
// without rich text, and the text is the service's: it stays plain here.
class SelectableText : public QTextEdit
{
    Q_OBJECT

public:
    SelectableText(const QString &text, const QFont &font, int lineGap, QWidget *parent = nullptr);

    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void fill(QTextDocument &document) const;

    QString m_text;
    int m_lineGap;
    // A twin of the shown document for measuring other widths without disturbing the shown one.
    std::unique_ptr<QTextDocument> m_measure;
};
