#pragma once

#include <QList>

// The sidebar's three main pages, in the order the sidebar offers them.
enum class Shelf { Home, Library, Topics };

inline QList<Shelf> allShelves()
{
    return {Shelf::Home, Shelf::Library, Shelf::Topics};
}
