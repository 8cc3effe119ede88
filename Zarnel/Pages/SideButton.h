#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>

// One sidebar entry: its symbol, its title and, for folders, a count, painted as one row that takes
// clicks over its whole rectangle. Its selected state (a selectable tab for assistive technology)
// follows the window's shelf and collection, never a click. Narrow shows the symbol alone, centred.
class SideButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int minimumHeight = 42;

    SideButton(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &symbol() const { return m_symbol; }
    void setSelected(bool selected);
    bool isSelected() const;
    void setCount(std::optional<int> count);
    const std::optional<int> &count() const { return m_count; }
    // The count as shown: the user's locale with its digit grouping.
    QString countText() const;
    void setNarrow(bool narrow);
    bool isNarrow() const { return m_narrow; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QFont titleFont() const;

    QString m_title;
    QString m_symbol;
    std::optional<int> m_count;
    bool m_narrow = false;
};
