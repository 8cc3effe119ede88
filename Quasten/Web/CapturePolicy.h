#pragma once

#include "Web/CaptureSites.h"

#include <QString>
#include <QUrl>

// The navigation rules of one page capture: the view may show only the captured site's own pages
// (and, for one social network, its sign-in pages). A refused main-frame navigation marks the
// capture as denied, which ends it.
class CapturePolicy
{
public:
    enum class Frame {
        Main,
        Sub,
        // A request for a new window: there is no frame to load into.
        None,
    };

    explicit CapturePolicy(CaptureSites sites);

    // Whether the address may be captured on this device at all (a site or an alias host).
    static bool supports(const CaptureSites &sites, const QString &address);

    const CaptureSites &sites() const { return m_sites; }

    QString origin() const { return m_origin; }
    void setOrigin(const QString &host) { m_origin = host; }
    bool denied() const { return m_denied; }

    // Answers one navigation, exactly once: true to allow it.
    bool decide(const QUrl &url, Frame frame, bool download);

private:
    bool isLoginPage(const QUrl &url, bool download) const;

    CaptureSites m_sites;
    QString m_origin;
    bool m_denied = false;
};
