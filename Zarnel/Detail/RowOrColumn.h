#pragma once

#include <QList>
#include <QWidget>

// Places its widgets in one row, vertically centred, when all of them fit side by side at their
// natural widths; otherwise one under the other at the leading edge, 5 px apart, each as wide as
// it needs (up to the whole width, where a widget that can wrap does).
class RowOrColumn : public QWidget
{
    Q_OBJECT

public:
    explicit RowOrColumn(QWidget *parent = nullptr);

    void addWidget(QWidget *widget);
    const QList<QWidget *> &widgets() const { return m_widgets; }
    // Whether a width of `width` holds all the widgets in one row.
    bool fitsInRow(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int columnSpacing = 5;
    static constexpr int rowSpacing = 8;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int naturalWidth() const;
    int childHeight(QWidget *widget, int width) const;
    void arrange();

    QList<QWidget *> m_widgets;
    // The widgets' natural widths side by side; -1 until measured again.
    mutable int m_naturalWidth = -1;
};
