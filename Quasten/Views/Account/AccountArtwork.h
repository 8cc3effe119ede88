#pragma once

#include <QWidget>

class VemmickBrand;

// The left column of the sign-in sheet: the study illustration filling its slot (bottom-aligned,
// darkened in the dark appearance) with the brand mark over its top-left corner.
class AccountArtwork : public QWidget
{
    Q_OBJECT

public:
    explicit AccountArtwork(QWidget *parent = nullptr);

    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark = false;
    VemmickBrand *m_brand;
};
