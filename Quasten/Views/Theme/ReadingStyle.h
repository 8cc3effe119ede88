#pragma once

#include <QProxyStyle>

// The application's style: Fusion, with one correction. Fusion outlines a check box in the window
// colour made darker, which on the dark palette leaves a near-black box on a near-black window;
// the box gets an outline in the secondary text colour, which stands out in both appearances.
class ReadingStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ReadingStyle();

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override;
};
