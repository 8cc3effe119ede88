#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>

// The sheet's status line. It shows links, which have no spaces to break at, so it wraps between
// any two characters, and shortens a text that needs more than four lines in the middle, keeping
// the link's start and end. QLabel does neither; this lays the text out with QTextLayout. The text
// is always plain.
class ShareMessageLabel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumLines = 4;
    static constexpr int widest = 360;

    explicit ShareMessageLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // The text as drawn: all of it, or its start and end around "…".
    QString shownText() const { return m_shown; }
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    QString m_text;
    QString m_shown;
    std::unique_ptr<QTextLayout> m_layout;
    QSize m_extent;
};
