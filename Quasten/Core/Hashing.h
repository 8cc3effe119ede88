#pragma once

#include <QHash>
#include <QHashFunctions>

#include <optional>

// Qt has no qHash for std::optional; absent and present values must hash apart.
template<class T>
size_t hashOptional(const std::optional<T> &value, size_t seed) noexcept
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}
