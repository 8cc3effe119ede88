#pragma once

#include "Core/CancelToken.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// An on-device capture as the store asks for one. The web engine that does the work lives in a
// layer above the store, so the store, and everything that links it, runs without one; the
// application hands the store its capture.
class PageCapture
{
public:
    virtual ~PageCapture() = default;

    // Whether the address may be captured on this device (a capture plan is worth asking for).
    virtual bool supports(const QString &address) const = 0;

    // The page object of `target`, or nothing when no stable object came back in time, the page
    // left its site, or `cancel` was cancelled (the page then stops loading at once). Never throws.
    // The task keeps what it needs: this object may go before it ends.
    virtual QCoro::Task<std::optional<QJsonObject>> snapshot(QString target, CancelToken cancel) = 0;
};
