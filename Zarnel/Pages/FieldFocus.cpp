/*
 * Keeps the focus value in PelloryState and Qt's keyboard focus in step for one page. A focus move
 * is turned into a field by fieldOf() and stored in the state; a change of the state's value runs
 * apply(), which looks for the matching widget and focuses it. m_applying breaks the circle: while
 * apply() moves the focus, the signals this causes are ignored. Bound widgets are held by guarded
 * pointers, so a destroyed one is skipped in the searches.
 */
#include "Pages/FieldFocus.h"

#include "Pages/ArticleRow.h"
#include "Pages/ArticleRows.h"
#include "Views/Search/LibrarySearchResults.h"

#include <QApplication>
#include <QWidget>

FieldFocus::FieldFocus(PelloryState *state, QWidget *scope) : QObject(scope), m_state(state), m_scope(scope)
{
    // This signal reports focus moves of the whole application, hence the window and visibility
    // tests in the handler.
    connect(qApp, &QApplication::focusChanged, this, &FieldFocus::focusChanged);
    if (m_state)
        connect(m_state, &PelloryState::focusChanged, this, &FieldFocus::apply);
}

void FieldFocus::bind(QWidget *control, const PelloryState::Field &field)
{
    m_controls.append({control, field});
}

void FieldFocus::bindRows(ArticleRows *rows)
{
    m_rows.append(rows);
    // Moving through the list moves the focused row along.
    connect(rows, &RowList::currentChanged, this, [this, rows](const QString &id) {
        // A current row can also change while the keyboard is elsewhere, and that must not claim
        // the focus value. The list itself has to hold the focus here, not a control inside a row.
        if (m_applying || !m_state || id.isEmpty() || QApplication::focusWidget() != rows)
            return;
        m_state->setFocus(PelloryState::Field::row(id));
    });
}

void FieldFocus::bindResults(LibrarySearchResults *results)
{
    m_results = results;
    // Moving through the hits moves the focused row along.
    connect(results, &LibrarySearchResults::currentHitChanged, this, [this](const QString &id) {
        QWidget *focused = QApplication::focusWidget();
        if (m_applying || !m_state || !m_results || !focused || !m_results->isAncestorOf(focused) || id.isEmpty())
            return;
        m_state->setFocus(PelloryState::Field::row(id));
    });
}

std::optional<PelloryState::Field> FieldFocus::fieldOf(QWidget *widget) const
{
    // The results answer first and by their current hit, whichever widget inside them has the
    // focus.
    if (m_results && widget && m_results->isAncestorOf(widget)) {
        const QString id = m_results->currentHit();
        if (id.isEmpty())
            return std::nullopt;
        return PelloryState::Field::row(id);
    }
    for (const auto &[control, field] : m_controls) {
        // A bound container also stands for the widgets inside it. The first match wins, so a
        // control nested in another bound one has to be bound earlier.
        if (control && (control == widget || control->isAncestorOf(widget)))
            return field;
    }
    for (const QPointer<ArticleRows> &rows : m_rows) {
        if (rows && rows == widget && rows->currentIndex() >= 0)
            return PelloryState::Field::row(rows->keyAt(rows->currentIndex()).first);
        if (!rows || !rows->isAncestorOf(widget))
            continue;
        // From a button inside a row, climbs through the parents to the ArticleRow that holds it
        // and takes that article's id; the climb ends at the list.
        for (QWidget *up = widget; up && up != rows; up = up->parentWidget()) {
            if (auto *row = qobject_cast<ArticleRow *>(up))
                return PelloryState::Field::row(row->article().id);
        }
    }
    return std::nullopt;
}

void FieldFocus::focusChanged(QWidget *old, QWidget *now)
{
    // Qt passes no new widget when the application loses the focus; the value is kept for the
    // return.
    if (m_applying || !m_state || !m_scope || !now)
        return;
    // Only focus inside this page's window counts; a sheet or another window leaves the value.
    if (now->window() != m_scope->window() || !m_scope->isVisible())
        return;
    if (!m_scope->isAncestorOf(now)) {
        // Elsewhere in the window (sidebar, toolbar, another page): the value that we set goes,
        // unless another page has set its own meanwhile.
        const std::optional<PelloryState::Field> was = old ? fieldOf(old) : std::nullopt;
        if (was && m_state->focus() == was)
            m_state->setFocus(std::nullopt);
        return;
    }
    // A widget of the page that is bound to nothing yields no field, which clears the value.
    m_state->setFocus(fieldOf(now));
}

bool FieldFocus::apply()
{
    if (!m_state || !m_scope || !m_scope->isVisible())
        return false;
    const std::optional<PelloryState::Field> wanted = m_state->focus();
    if (!wanted)
        return false;
    QWidget *focused = QApplication::focusWidget();
    // A value that was set because the focus moved finds its widget already focused and ends here.
    if (focused && fieldOf(focused) == wanted)
        return true;
    m_applying = true;
    bool done = false;
    for (const auto &[control, field] : m_controls) {
        if (control && field == *wanted && control->isVisible()) {
            control->setFocus(Qt::OtherFocusReason);
            done = true;
            break;
        }
    }
    // While the results are visible a row value goes to them, and the lists below are not tried.
    if (!done && wanted->kind == PelloryState::Field::Kind::Row && m_results && m_results->isVisible()) {
        m_results->focusHit(wanted->id);
        done = true;
    }
    if (!done && wanted->kind == PelloryState::Field::Kind::Row) {
        for (const QPointer<ArticleRows> &rows : m_rows) {
            // The same article may be missing from one list and present in another: the first
            // visible list whose focusRow() succeeds ends the search.
            if (rows && rows->isVisible() && rows->focusRow(wanted->id)) {
                done = true;
                break;
            }
        }
    }
    m_applying = false;
    return done;
}
