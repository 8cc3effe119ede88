#pragma once

#include "Views/Theme/ReadingColor.h"

#include <QString>
#include <QWidget>

class QLabel;

// A line of text after a symbol, in the callout font: the queued-captures and status lines. The
// text is shown as plain text, since it may come from the service. Assistive technology meets it as
// one status line.
class IconLine : public QWidget
{
    Q_OBJECT

public:
    IconLine(const QString &symbol, const ReadingColor &colour, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolour();

    QString m_symbol;
    ReadingColor m_colour;
    QLabel *m_icon;
    QLabel *m_text;
};
