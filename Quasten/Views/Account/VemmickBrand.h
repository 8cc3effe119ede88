#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

// The brand mark: the logo and, unless compact, the Chinese and English names, on a cream badge
// that looks the same in both appearances.
class VemmickBrand : public QWidget
{
    Q_OBJECT

public:
    explicit VemmickBrand(bool compact, QWidget *parent = nullptr);

    bool compact() const { return m_compact; }
    // Tests: draw another picture as the logo (the fallback of a missing file).
    void setLogo(const QImage &logo);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws `text` in `font`, shrinking the font down to three quarters of its size before eliding.
    void drawLine(QPainter &painter, const QRect &box, const QString &text, QFont font) const;
    QFont chineseFont() const;
    QFont englishFont() const;
    int namesWidth() const;

    bool m_compact;
    QImage m_logo;
};
