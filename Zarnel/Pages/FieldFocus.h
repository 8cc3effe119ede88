#pragma once

#include "Window/PelloryState.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

class ArticleRows;
class LibrarySearchResults;
class QWidget;

// Binds the window's focus value to its widgets, both ways: a bound control or article row that
// takes the keyboard focus sets the value; a new value focuses its widget (scrolling a row into
// view); focus moving to any other widget of the same window sets none.
class FieldFocus : public QObject
{
    Q_OBJECT

public:
    // `scope` is the page whose widgets are bound; focus in other windows is ignored.
    FieldFocus(PelloryState *state, QWidget *scope);

    void bind(QWidget *control, const PelloryState::Field &field);
    void bindRows(ArticleRows *rows);
    // The search results: its current hit is the focused row while the list has the focus.
    void bindResults(LibrarySearchResults *results);

    // Gives the value's widget the focus, if one here is bound to it; true when one was.
    bool apply();

private:
    void focusChanged(QWidget *old, QWidget *now);
    std::optional<PelloryState::Field> fieldOf(QWidget *widget) const;

    QPointer<PelloryState> m_state;
    QPointer<QWidget> m_scope;
    QList<QPair<QPointer<QWidget>, PelloryState::Field>> m_controls;
    QList<QPointer<ArticleRows>> m_rows;
    QPointer<LibrarySearchResults> m_results;
    bool m_applying = false;
};
