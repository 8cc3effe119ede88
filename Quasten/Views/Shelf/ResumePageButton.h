#pragma once

#include <QAbstractButton>

// The shelf's page number ("2 / 5"), which leads to the full list of articles being read. Digits
// keep one width, so the number does not shift as the page changes.
class ResumePageButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ResumePageButton(QWidget *parent = nullptr);

    // `page` counts from 1.
    void setPage(int page, int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    // Qt 6.4 cannot ask a font for tabular figures: each digit is laid out in a cell as wide as the
    // widest digit instead.
    qreal digitWidth() const;
    qreal textWidth() const;
};
