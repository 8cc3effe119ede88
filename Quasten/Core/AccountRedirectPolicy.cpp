/*
 * Sets Qt's manual redirect policy on a request through one shared, stateless object, created on
 * first use.
 */
#include "Core/AccountRedirectPolicy.h"

#include <QNetworkRequest>

const AccountRedirectPolicy &AccountRedirectPolicy::shared()
{
    static const AccountRedirectPolicy policy;
    return policy;
}

void AccountRedirectPolicy::apply(QNetworkRequest &request) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}
