#pragma once

#include "Detail/DetailPage.h"
#include "Window/Destination.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class LibraryStore;
class PelloryState;
class QVBoxLayout;

// The top layer of the detail column: the page of the trail's last entry. The page is kept while
// the entry stays the same (the same article or topic id, reading session or evidence) and what it
// can show stays of the same kind; otherwise a fresh page replaces it. The old page is deleted
// later, since the click that changed the trail may still be running inside it. The place of a page
// that a new entry covers is kept while its entry stays in the trail: going back builds the page
// again at that place, scrolled as it was and with the keyboard on the same control.
class DestinationLayer : public QWidget
{
    Q_OBJECT

public:
    DestinationLayer(PelloryState *state, QWidget *parent = nullptr);

    // The page shown now; null when the entry shows nothing (no entry, the all-reading list, a
    // reader of another library).
    QWidget *page() const { return m_page; }
    // What the page shows for its entry.
    enum class Form { Nothing, Page, Missing };
    Form form() const { return m_form; }

    // Brings the page in line with the trail's last entry and the store.
    void render();

Q_SIGNALS:
    // The page was replaced (or removed).
    void pageChanged(QWidget *page);

private:
    Form formFor(const std::optional<Destination> &entry) const;
    QWidget *make(const Destination &entry);
    void updatePage(const Destination &entry);

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_page;
    std::optional<Destination> m_entry;
    // The trail's length when the page was made: its entry's position plus one.
    int m_depth = 0;
    Form m_form = Form::Nothing;
    // Trail position -> the entry there and the place its page was left at.
    QMap<int, std::pair<Destination, DetailPage::Place>> m_places;
};
