#pragma once

#include "Reader/ArticlePageTurn.h"

#include <functional>

// What the main window lets the menu commands do now, and how. Built by the window on demand;
// the commands read it again whenever one of them is chosen.
struct ReadingActions {
    // The window has a page to go back to.
    bool canGoBack = false;
    // The current page shows article text whose size and pages can be changed.
    bool canChangeFont = false;
    std::function<void()> search;
    // Empty when the open article cannot be marked finished now.
    std::function<void()> finish;
    std::function<void()> capture;
    std::function<void()> refresh;
    std::function<void()> back;
    // Changes the reading text size by the given step in points.
    std::function<void(double)> changeFont;
    std::function<void(ArticlePageTurn::Direction)> turnPage;
    // Opens the notes editor on the open reader's text selection; empty while nothing that can be
    // highlighted is selected.
    std::function<void()> highlight;
};
