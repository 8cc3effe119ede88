#pragma once

class QNetworkRequest;

// No service request ever follows an HTTP redirect: a token must not travel to wherever a 3xx
// points. HttpClient applies it to every request of both request layers, so the redirect answer
// itself (status, headers, body) comes back as the final reply.
class AccountRedirectPolicy
{
public:
    static const AccountRedirectPolicy &shared();

    void apply(QNetworkRequest &request) const;

private:
    AccountRedirectPolicy() = default;
};
