#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The page shown where there is nothing to show: a large symbol over a title, optionally a
// selectable description and one action button, centred in all of the space it is given.
class EmptyStateView : public QWidget
{
    Q_OBJECT

public:
    EmptyStateView(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    QString title() const;
    const QString &symbol() const { return m_symbol; }
    // Plain text, selectable; hidden while empty.
    void setDescription(const QString &description);
    QString description() const;
    // The action button; made on first call.
    QPushButton *setAction(const QString &text, const QString &objectName);
    QPushButton *action() const { return m_action; }

    static constexpr int symbolSide = 48;

private:
    QString m_symbol;
    QLabel *m_symbolLabel;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_action = nullptr;
};
