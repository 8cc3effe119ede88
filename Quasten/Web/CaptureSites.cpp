#include "Web/CaptureSites.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The build's capture configuration, kept in this one place. The sizes are fixed by the types:
// ten sites (two social networks, one site under two names), seven further names of the two
// social networks, and the four hosts of the sign-in service of the network in `loginOrigin`.
constexpr std::array<QLatin1StringView, 10> siteHosts = {
    "weibo.com"_L1, // social network, signs in through the login hosts below
    "x.com"_L1, // social network
    "twitter.com"_L1, // the same social network under its former name
    "mp.weixin.qq.com"_L1, // article platform
    "www.zhihu.com"_L1, // questions and answers
    "www.thepaper.cn"_L1, // news
    "www.jiemian.com"_L1, // news
    "www.caixin.com"_L1, // news
    "36kr.com"_L1, // technology news
    "www.huxiu.com"_L1, // articles
};

constexpr std::array<QLatin1StringView, 7> aliasHostNames = {
    "m.weibo.cn"_L1,
    "weibo.cn"_L1,
    "www.weibo.com"_L1,
    "m.weibo.com"_L1,
    "mobile.twitter.com"_L1,
    "www.twitter.com"_L1,
    "mobile.x.com"_L1,
};

constexpr std::array<QLatin1StringView, 4> loginHostNames = {
    "passport.weibo.com"_L1,
    "passport.weibo.cn"_L1,
    "login.sina.com.cn"_L1,
    "security.weibo.com"_L1,
};

constexpr QLatin1StringView loginSite = "weibo.com"_L1;

template<std::size_t N>
QStringList toList(const std::array<QLatin1StringView, N> &hosts)
{
    QStringList list;
    list.reserve(qsizetype(N));
    for (const QLatin1StringView host : hosts)
        list.append(QString(host));
    return list;
}

} // namespace

const CaptureSites &CaptureSites::standard()
{
    static const CaptureSites value {
        toList(siteHosts),
        toList(aliasHostNames),
        toList(loginHostNames),
        QString(loginSite),
        u"https"_s,
        false,
    };
    return value;
}
