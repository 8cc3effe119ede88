#pragma once

#include "Pages/ListingPage.h"

#include <QPointer>

class ArticleRows;
class FieldFocus;
class IconLine;
class LibraryStore;
class PelloryState;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ResumeShelf;

// The home shelf: the capture notice, the queued captures, the account line, the continue-reading
// shelf and the five latest captures. Parts update in place when the store or the window changes.
class HomePage : public ListingPage
{
    Q_OBJECT

public:
    HomePage(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);

    ArticleRows *rows() const { return m_rows; }
    ResumeShelf *shelf() const { return m_shelf; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void renderLists();
    void recolour();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QLabel *m_notice;
    IconLine *m_queued;
    QWidget *m_accountRow;
    QLabel *m_accountText;
    QPushButton *m_signIn;
    IconLine *m_status;
    QVBoxLayout *m_shelfSlot;
    ResumeShelf *m_shelf = nullptr;
    QWidget *m_allCaptures = nullptr;
    ArticleRows *m_rows;
    FieldFocus *m_focus;
};
