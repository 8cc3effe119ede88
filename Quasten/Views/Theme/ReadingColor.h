#pragma once

#include <QColor>
#include <QtGlobal>

class QPalette;
class QWidget;

// One named colour of the interface as a pair of 0xRRGGBB values, one for the light and one for the
// dark appearance. It is never resolved once and stored: every paint asks for the value of the
// appearance in effect where it draws, so a switch of appearance recolours without rebuilding views.
class ReadingColor
{
public:
    constexpr ReadingColor(quint32 light, quint32 dark) : m_light(light), m_dark(dark) { }

    quint32 lightValue() const { return m_light; }
    quint32 darkValue() const { return m_dark; }

    // The value for an appearance given outright.
    QColor resolve(bool dark) const;
    // The value for the appearance a palette stands for (a dark window colour means dark).
    QColor resolve(const QPalette &palette) const;
    // The value for the appearance in effect on that widget (its own palette, which an override of
    // the application appearance sets); the application appearance when there is no widget.
    QColor resolve(const QWidget *widget) const;
    // The value for the application's appearance.
    QColor current() const;

    // The exact sRGB colour of one 0xRRGGBB value, alpha 1.
    static QColor fromRgb(quint32 value);
    // Whether a palette stands for the dark appearance.
    static bool isDark(const QPalette &palette);

    friend bool operator==(const ReadingColor &, const ReadingColor &) = default;

private:
    quint32 m_light;
    quint32 m_dark;
};
