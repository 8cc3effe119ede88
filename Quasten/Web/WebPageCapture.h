#pragma once

#include "Web/CaptureSites.h"
#include "Library/PageCapture.h"

#include <QString>

// The store's on-device capture in an off-screen web view: one `DeviceCapture` per page.
class WebPageCapture : public PageCapture
{
public:
    // The shipped sites and page script unless a test names its own.
    WebPageCapture();
    WebPageCapture(CaptureSites sites, QString scriptPath);

    bool supports(const QString &address) const override;
    QCoro::Task<std::optional<QJsonObject>> snapshot(QString target, CancelToken cancel) override;

private:
    CaptureSites m_sites;
    QString m_scriptPath;
};
