#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;
class QVBoxLayout;

// The layout of every shelf page: a vertically scrolling column with the page title in the title
// font above the page's content, the content at most 974 px wide, centred, with side padding
// outside that width (narrower in the narrow window).
class ListingPage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumWidth = 974;

    explicit ListingPage(const QString &title, QWidget *parent = nullptr);

    // The title label of the listing's font and role; pages whose title stays above a view that
    // scrolls by itself make their own with it.
    static QLabel *makeTitle(const QString &title, QWidget *parent);
    // Whether the title is part of the scrolling column (the library page keeps it above).
    void setTitleShown(bool shown);
    // The side padding of the column: 20 px in the narrow window, else 34.
    static int sidePadding(bool narrow) { return narrow ? 20 : 34; }
    // The widest the column gets: the content's maximum and the padding on both sides.
    static int columnWidth(bool narrow) { return maximumWidth + 2 * sidePadding(narrow); }

    void setTitle(const QString &title);
    QString title() const;
    void setNarrow(bool narrow);

    // Where the page puts its content, below the title.
    QVBoxLayout *content() const { return m_content; }
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column;
    QVBoxLayout *m_content;
    QLabel *m_title;
};
