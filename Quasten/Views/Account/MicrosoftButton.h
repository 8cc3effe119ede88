#pragma once

#include <QAbstractButton>

// The Microsoft sign-in button: the four-square logo and the title on white (black in the dark
// appearance), rounded and outlined, without the style's own button chrome.
class MicrosoftButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MicrosoftButton(QWidget *parent = nullptr);

    // In the sign-in sheet the button is taller and spans the column.
    void setProminent(bool prominent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    bool m_prominent = false;
};
