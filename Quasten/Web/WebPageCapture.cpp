#include "Web/WebPageCapture.h"

#include "Web/CapturePolicy.h"
#include "Web/DeviceCapture.h"

#include <memory>
#include <utility>

namespace {

// The capture lives in this frame, so the task never looks back at the object that started it.
QCoro::Task<std::optional<QJsonObject>> run(std::unique_ptr<DeviceCapture> capture, QString target, CancelToken cancel)
{
    co_return co_await capture->snapshot(std::move(target), std::move(cancel));
}

} // namespace

WebPageCapture::WebPageCapture()
    : WebPageCapture(CaptureSites::standard(), QString(DeviceCapture::scriptResource))
{
}

WebPageCapture::WebPageCapture(CaptureSites sites, QString scriptPath)
    : m_sites(std::move(sites))
    , m_scriptPath(std::move(scriptPath))
{
}

bool WebPageCapture::supports(const QString &address) const
{
    return CapturePolicy::supports(m_sites, address);
}

QCoro::Task<std::optional<QJsonObject>> WebPageCapture::snapshot(QString target, CancelToken cancel)
{
    return run(std::make_unique<DeviceCapture>(m_sites, m_scriptPath), std::move(target), std::move(cancel));
}
