/*
 * Builds the interface's fonts from a style. Both font() overloads lead to the application font
 * with its size and weight replaced, the shorter one taking the weight from weight(). Titles from
 * bookTitle() bypass the styles: they have their own serif families and a size chosen by the
 * caller.
 */
#include "Views/Theme/TextStyle.h"

using namespace Qt::StringLiterals;

int TextStyle::pixelSize(Style style)
{
    switch (style) {
    case LargeTitle:
        return 26;
    case Title1:
        return 22;
    case Title2:
        return 17;
    case Title3:
        return 15;
    case Headline:
    case Body:
        return 13;
    case Callout:
        return 12;
    case Subheadline:
    case Footnote:
    case Caption:
    case Caption2:
        return 11;
    }
    // Reached only by a value that matches no enumerator; it gets the body size.
    return 13;
}

QFont::Weight TextStyle::weight(Style style)
{
    // Headline and Body are both 13 pixels, so weight alone tells them apart.
    return style == Headline ? QFont::DemiBold : QFont::Normal;
}

QFont TextStyle::font(Style style)
{
    return font(style, weight(style));
}

QFont TextStyle::font(Style style, QFont::Weight weight)
{
    QFont font = applicationFont();
    font.setPixelSize(pixelSize(style));
    font.setWeight(weight);
    return font;
}

QStringList TextStyle::applicationFamilies()
{
    return {u"Noto Sans CJK SC"_s, u"Noto Sans"_s, u"sans-serif"_s};
}

QFont TextStyle::applicationFont()
{
    QFont font(applicationFamilies().constFirst());
    // The order of the list matters: a family that is not installed gives way to the next.
    font.setFamilies(applicationFamilies());
    font.setPixelSize(pixelSize(Body));
    return font;
}

QFont TextStyle::bookTitle(int pixelSize, QFont::Weight weight)
{
    // "Songti SC" first where a system has it; Noto Serif CJK SC is the Song face Linux ships.
    const QStringList families {u"Songti SC"_s, u"Noto Serif CJK SC"_s, u"serif"_s};
    QFont font(families.constFirst());
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
