#pragma once

#include <QString>
#include <QStringList>

// Which addresses on-device page capture may load. Hosts are compared as the exact text the URL
// parser reports: no case folding, no trailing-dot handling, no www stripping.
struct CaptureSites {
    // Main hosts of the supported sites; only these are ever loaded as a capture target.
    QStringList sites;
    // Further (mobile, alternative) names of the social networks: accepted for a capture plan,
    // never captured themselves.
    QStringList aliasHosts;
    // The sign-in service of one social network, which its pages may load while a page of that
    // network (`loginOrigin`) is captured.
    QStringList loginHosts;
    QString loginOrigin;
    // The only scheme accepted, compared exactly as written.
    QString scheme;
    // Whether an address may name a port. Shipped builds never accept one.
    bool allowsPort = false;

    // The lists the program is built with.
    static const CaptureSites &standard();
};
