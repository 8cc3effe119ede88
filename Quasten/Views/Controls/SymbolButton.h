#pragma once

#include "Views/Theme/ReadingColor.h"

#include <QAbstractButton>
#include <QString>

// An icon-only button: one of our symbols centred in a 44 × 44 square that takes clicks everywhere,
// without a bezel. Its text is never shown; screen readers get the accessible name.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int side = 44;

    explicit SymbolButton(const QString &symbol, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // The symbol's colour, resolved for the button's appearance when painting; ink unless set.
    void setTint(const ReadingColor &tint);
    // The symbol's side in pixels.
    void setSymbolSize(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The whole square, not only the symbol's pixels.
    bool hitButton(const QPoint &position) const override;

private:
    QString m_symbol;
    ReadingColor m_tint;
    int m_symbolSize = 18;
};
