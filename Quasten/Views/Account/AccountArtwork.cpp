/*
 * Paints an illustration over the whole of a fixed-size widget, with a brand child laid on top,
 * and repaints only when the dark setting really changes.
 */
#include "Views/Account/AccountArtwork.h"

#include "Views/Account/VemmickArtwork.h"
#include "Views/Account/VemmickBrand.h"

#include <QPainter>

AccountArtwork::AccountArtwork(QWidget *parent) : QWidget(parent), m_brand(new VemmickBrand(false, this))
{
    setFixedSize(420, 560);
    m_brand->move(24, 24);
    m_brand->resize(m_brand->sizeHint());
}

void AccountArtwork::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

void AccountArtwork::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    const QImage &study = VemmickArtwork::study();
    // Fill the slot keeping the aspect ratio; what does not fit is cut at the top.
    const QSizeF scaled = QSizeF(study.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // A 400×800 study scales to 420×840 and starts at y = -280; a 1000×1000 one becomes 560×560
    // and starts at x = -70.
    const QRectF target((width() - scaled.width()) / 2, height() - scaled.height(), scaled.width(), scaled.height());
    painter.drawImage(target, study);
    // The brand is a child widget, painted after this, so it stays undimmed.
    if (m_dark)
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.28f));
}
