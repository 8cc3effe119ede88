#pragma once

#include <exception>

// Work that was abandoned: the library changed while it waited, or its task was cancelled.
// Callers end quietly on it; its text is never shown.
class Cancellation : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};
