/*
 * Words a consent question: `link` picks linking or creating, and `provider` is inserted as it
 * stands, so it must be displayable.
 */
#include "Views/Account/AccountConsent.h"

using namespace Qt::StringLiterals;

QString AccountConsent::title() const
{
    return link ? u"关联 "_s + provider + u" 账号？"_s : u"创建新书库？"_s;
}

QString AccountConsent::message() const
{
    return link ? u"以后可以用这个账号进入当前书库。"_s
                : u"已有收藏？请取消并用原来的方式登录，再关联 "_s + provider + u" 账号。"_s;
}

QString AccountConsent::confirmTitle() const
{
    return link ? u"确认关联"_s : u"创建书库"_s;
}
