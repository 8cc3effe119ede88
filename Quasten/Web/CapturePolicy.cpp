#include "Web/CapturePolicy.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The authority of an address exactly as written ("user@host:port"), or a null string when the
// address has none. QUrl normalises what it reports (it lower-cases scheme and host), so checks
// that must see the address as written look here.
QString writtenAuthority(const QString &address)
{
    const qsizetype colon = address.indexOf(u':');
    if (colon < 0 || !QStringView(address).mid(colon + 1).startsWith(u"//"))
        return {};
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < address.size() && address.at(end) != u'/' && address.at(end) != u'?' && address.at(end) != u'#')
        ++end;
    return address.mid(start, end - start);
}

// The host part of a written authority: after any user information, before any port.
QString writtenHost(const QString &authority)
{
    QString host = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (host.startsWith(u'['))
        return host;
    const qsizetype colon = host.indexOf(u':');
    return colon < 0 ? host : host.left(colon);
}

// Scheme written exactly as required, no port unless allowed, no user information, and the host
// the parser reports is the host as written (so no case folding or other normalisation lets a
// host pass under another spelling). Returns that host, or a null string when a check fails.
QString checkedHost(const CaptureSites &sites, const QUrl &url, const QString &address)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    if (url.scheme() != sites.scheme || !address.startsWith(sites.scheme + u':'))
        return {};
    if (!sites.allowsPort && url.port() != -1)
        return {};
    const QString authority = writtenAuthority(address);
    if (!url.userName().isEmpty() || !url.password().isEmpty() || authority.contains(u'@'))
        return {};
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || host != writtenHost(authority))
        return {};
    return host;
}

} // namespace

CapturePolicy::CapturePolicy(CaptureSites sites)
    : m_sites(std::move(sites))
{
}

bool CapturePolicy::supports(const CaptureSites &sites, const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString host = checkedHost(sites, url, address);
    return !host.isEmpty() && (sites.sites.contains(host) || sites.aliasHosts.contains(host));
}

bool CapturePolicy::isLoginPage(const QUrl &url, bool download) const
{
    if (download || m_sites.loginOrigin.isEmpty() || m_origin != m_sites.loginOrigin)
        return false;
    const QString host = checkedHost(m_sites, url, url.toString(QUrl::FullyEncoded));
    return !host.isEmpty() && m_sites.loginHosts.contains(host);
}

bool CapturePolicy::decide(const QUrl &url, Frame frame, bool download)
{
    if (isLoginPage(url, download))
        return true;
    if (frame == Frame::Main && !url.isEmpty() && !download && !m_origin.isEmpty()
        && supports(m_sites, url.toString(QUrl::FullyEncoded)) && url.host(QUrl::FullyEncoded) == m_origin)
        return true;
    if (frame == Frame::Main)
        m_denied = true;
    return false;
}
