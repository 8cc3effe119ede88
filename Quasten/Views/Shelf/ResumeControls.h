#pragma once

#include <QWidget>

class ResumePageButton;
class SymbolButton;

// The shelf's corner controls on a capsule: the previous arrow, the page number and the next arrow.
// The arrows exist only with two cards or more.
class ResumeControls : public QWidget
{
    Q_OBJECT

public:
    explicit ResumeControls(QWidget *parent = nullptr);

    // `index` counts from 0.
    void setPage(int index, int count);

    SymbolButton *previous() const { return m_previous; }
    SymbolButton *next() const { return m_next; }
    ResumePageButton *page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolButton *m_previous;
    ResumePageButton *m_page;
    SymbolButton *m_next;
};
