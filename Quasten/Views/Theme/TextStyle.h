#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The interface's text styles, in pixels. Every view takes its fonts from here, so the whole
// interface keeps one type scale; 11 px is the floor below which Chinese text stops being legible.
class TextStyle
{
public:
    enum Style {
        LargeTitle,
        Title1,
        Title2,
        Title3,
        Headline,
        Body,
        Callout,
        Subheadline,
        Footnote,
        Caption,
        Caption2,
    };

    TextStyle() = delete;

    static int pixelSize(Style style);
    // The style's own weight: semibold for the headline, regular for the rest.
    static QFont::Weight weight(Style style);
    // The application font at the style's size and weight.
    static QFont font(Style style);
    static QFont font(Style style, QFont::Weight weight);

    // The face of all interface text: one CJK face for Latin and Chinese alike, so Latin words do
    // not fall back to another, heavier-looking face beside the Chinese.
    static QStringList applicationFamilies();
    // The application font at the body size; QApplication::setFont takes it at start.
    static QFont applicationFont();

    // The application's title font: a Song (serif) face at a fixed size, for page titles, headings
    // and quotes.
    static QFont bookTitle(int pixelSize, QFont::Weight weight);
};
