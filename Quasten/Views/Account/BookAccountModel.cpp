/*
 * Holds the state behind the account panel and derives from it which controls are shown, what they
 * say and whether they can be used. The queries compute their answer anew from the fields at each
 * call, so the panel has to be drawn again after a change. The other methods move the state from
 * one step to the next, clearing input that must not carry over; they neither contact the service
 * nor draw. A check of the login options runs from beginCheck() through checkSucceeded() or
 * checkFailed() to checkEnded(), tied together by one id.
 */
#include "Views/Account/BookAccountModel.h"

#include "Core/UnicodeText.h"
#include "Views/Controls/WebURL.h"

#include <utility>

using namespace Qt::StringLiterals;

BookAccountModel::BookAccountModel(QString serviceAddress, bool standalone)
    : serviceAddress(std::move(serviceAddress)), standalone(standalone)
{
}

// Strips outer white space, then the slashes at both ends, and leaves inner ones alone: "
// /host/books// " becomes "host/books". For "///" the first loop runs up to the end, the second
// has nothing left, and the result is empty.
QString BookAccountModel::normalisedAddress(const QString &address)
{
    QString text = address.trimmed();
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'/')
        ++start;
    while (end > start && text.at(end - 1) == u'/')
        --end;
    return text.mid(start, end - start);
}

QString BookAccountModel::codeSentText()
{
    return u"若邮箱符合条件，将收到验证码。10 分钟内有效，60 秒后可重发。"_s;
}

QString BookAccountModel::deletionWord()
{
    return u"删除书库"_s;
}

bool BookAccountModel::signedIn() const
{
    return !store.token.isEmpty() && !store.sessionExpired;
}

// Only the edited address is normalised, so the comparison relies on the stored one being kept
// without outer slashes or spaces.
bool BookAccountModel::addressIsSaved() const
{
    return normalisedAddress(serviceAddress) == store.serviceURL;
}

// A reset needs the mailed code in any case, a registration only if the service asks for it; an
// unset option counts as no.
bool BookAccountModel::needsCode() const
{
    return resetting || (creating && options.emailVerification.value_or(false));
}

bool BookAccountModel::effectiveDark() const
{
    return overrideDark.value_or(systemDark);
}

QString BookAccountModel::title() const
{
    if (signedIn())
        return u"我的砚舍"_s;
    if (showEmail) {
        if (resetting)
            return u"找回密码"_s;
        if (creating)
            return u"创建书库"_s;
        return u"邮箱登录"_s;
    }
    return u"登录澜筑"_s;
}

bool BookAccountModel::showsSubtitle() const
{
    return !signedIn() && !showEmail;
}

QString BookAccountModel::guestTitle() const
{
    if (signedIn())
        return u"返回澜筑"_s;
    return store.token.isEmpty() ? u"先看看澜筑 →"_s : u"返回澜筑"_s;
}

QString BookAccountModel::helpText(const QString &serviceURL)
{
    return u"当前服务为 "_s + serviceURL + u"。可在设置中修改服务地址。已有书库请先用原方式登录，再关联其他账号。"_s;
}

QString BookAccountModel::sampleHelpText()
{
    return u"样文仅保存在本机。登录后同步账号、收藏和阅读资料。Microsoft 授权用于确认身份。"_s;
}

namespace {

// The service's privacy page. Only a web address goes to the browser: a service address taken from
// the environment or the settings is not checked, and the browser would open a file or any other
// scheme it knows.
std::optional<QUrl> privacyURL(const QString &serviceURL)
{
    return webURL(serviceURL + u"/privacy"_s);
}

} // namespace

std::optional<QUrl> BookAccountModel::sheetPrivacyLink() const
{
    if (options.legacy.value_or(false))
        return std::nullopt;
    return privacyURL(store.serviceURL);
}

QString BookAccountModel::accountLineText() const
{
    if (store.account && store.account->email)
        return *store.account->email;
    return u"已登录澜筑"_s;
}

bool BookAccountModel::showsMicrosoftLinked() const
{
    return signedIn() && store.account && store.account->microsoftLinked.value_or(false);
}

// Signed out, the button signs in and gives way to the e-mail form. Signed in, it links, and so
// needs a loaded account that is not yet linked; an unset flag counts as not linked.
bool BookAccountModel::showsMicrosoftButton() const
{
    if (!signedIn())
        return !showEmail;
    return options.microsoft && store.account && !store.account->microsoftLinked.value_or(false);
}

bool BookAccountModel::showsInviteField() const
{
    return showsEmailForm() && creating && options.registration == "invite"_L1;
}

bool BookAccountModel::showsForgot() const
{
    return showsEmailForm() && options.emailVerification.value_or(false) && !creating;
}

bool BookAccountModel::showsRegisterToggle() const
{
    return showsEmailForm() && options.registration != "closed"_L1 && !resetting;
}

// `ai` alone is enough, so that a feature already switched on can still be switched off when the
// service no longer offers a model.
bool BookAccountModel::showsSmartButton() const
{
    return showsDeleteButton() && (options.model || ai);
}

bool BookAccountModel::showsDeleteButton() const
{
    return signedIn() && store.account && !options.legacy.value_or(false);
}

BookAccountModel::PrivacyLine BookAccountModel::settingsPrivacyLine() const
{
    if (options.legacy.value_or(false))
        return {std::nullopt, u"示例仅保存在本机。登录后同步账号、收藏与阅读资料。"_s};
    return {privacyURL(store.serviceURL), QString()};
}

QString BookAccountModel::microsoftTitle() const
{
    return signedIn() ? u"关联 Microsoft 账号"_s : u"使用 Microsoft 登录"_s;
}

QString BookAccountModel::emailEntryTitle() const
{
    return showEmail ? u"返回登录方式"_s : u"使用已有邮箱登录"_s;
}

QString BookAccountModel::passwordTitle() const
{
    return resetting ? u"新密码（至少 8 位）"_s : u"密码"_s;
}

QString BookAccountModel::mainTitle() const
{
    if (resetting)
        return u"确认重置密码"_s;
    if (creating)
        return u"注册并登录"_s;
    return u"登录已有书库"_s;
}

QString BookAccountModel::forgotTitle() const
{
    return resetting ? u"返回登录"_s : u"忘记密码？"_s;
}

QString BookAccountModel::registerTitle() const
{
    return creating ? u"已有账号，返回登录"_s : u"注册新书库"_s;
}

QString BookAccountModel::smartTitle() const
{
    return ai ? u"关闭智能整理"_s : u"开启智能整理"_s;
}

QString BookAccountModel::smartDialogMessage() const
{
    return u"后续任务会将同库最多 12 篇文章的标题、作者、正文片段和相关条目名交给 "_s + options.provider
        + u"。排除回收站正文、个人笔记及批注。可随时关闭。"_s;
}

bool BookAccountModel::microsoftEnabled() const
{
    return !busy && addressIsSaved() && options.microsoft && !checkingLogin;
}

bool BookAccountModel::sendCodeEnabled() const
{
    return !busy && !email.isEmpty() && addressIsSaved();
}

// The code is counted in graphemes, not UTF-16 units, and only its length is checked: where one is
// needed, "12345" keeps the button disabled and "123456" enables it.
bool BookAccountModel::mainEnabled() const
{
    if (busy || !addressIsSaved() || email.isEmpty() || password.isEmpty())
        return false;
    return !needsCode() || UnicodeText::graphemeCount(mailCode) == 6;
}

// The address typed so far is kept. Both modes are reset, so the form always opens as a plain
// sign-in.
void BookAccountModel::toggleEmailMode()
{
    showEmail = !showEmail;
    creating = false;
    resetting = false;
    delivery.clear();
    password.clear();
    invite.clear();
    mailCode.clear();
    message.clear();
}

// Leaves `creating` alone: each of the two toggles is hidden while the other's mode is on, so the
// buttons cannot switch on both.
void BookAccountModel::toggleForgot()
{
    resetting = !resetting;
    password.clear();
    mailCode.clear();
    message.clear();
    delivery.clear();
}

void BookAccountModel::toggleRegistration()
{
    creating = !creating;
    password.clear();
    delivery.clear();
    mailCode.clear();
    showEmail = true;
    message.clear();
}

// From the first toggle on, the override holds and changes of the system's look no longer count.
void BookAccountModel::toggleAppearance()
{
    overrideDark = !effectiveDark();
}

void BookAccountModel::openDeletion()
{
    deletion.clear();
    deleting = true;
}

void BookAccountModel::resetForms()
{
    options = LoginOptions();
    mailCode.clear();
    delivery.clear();
    password.clear();
    invite.clear();
    resetting = false;
    creating = false;
    ai = false;
}

// Closes the question either way; the caller may delete only on true. The word must match exactly,
// without trimming, and a wrong entry stays in `deletion` until openDeletion() clears it.
bool BookAccountModel::confirmDeletion()
{
    deleting = false;
    if (deletion != deletionWord()) {
        message = u"请输入「删除书库」确认"_s;
        return false;
    }
    deletion.clear();
    return true;
}

void BookAccountModel::signedInByEmail()
{
    invite.clear();
    creating = false;
    email.clear();
    password.clear();
    showEmail = false;
}

void BookAccountModel::passwordReset()
{
    resetting = false;
    password.clear();
    mailCode.clear();
    delivery = u"密码已重置，请使用新密码登录。"_s;
}

void BookAccountModel::codeSent()
{
    delivery = codeSentText();
}

// A new id makes any earlier check stale: if B starts while A is running, A's answer is ignored
// and A's end leaves `checkingLogin` set for B.
QUuid BookAccountModel::beginCheck()
{
    checkID = QUuid::createUuid();
    checkingLogin = true;
    return checkID;
}

void BookAccountModel::checkSucceeded(const QUuid &id, bool cancelled, const LoginOptions &result)
{
    if (cancelled || id != checkID)
        return;
    options = result;
    if (result.microsoft)
        providerNotice.clear();
    else
        providerNotice = u"当前书库未启用 Microsoft 登录"_s;
}

// Falls back to default options, so that nothing learned from an earlier check stays on offer.
void BookAccountModel::checkFailed(const QUuid &id, bool cancelled, const QString &notice)
{
    if (cancelled || id != checkID)
        return;
    options = LoginOptions();
    providerNotice = notice;
}

// Takes no `cancelled`, unlike the two above: a cancelled check that is still the current one must
// also end the waiting state.
void BookAccountModel::checkEnded(const QUuid &id)
{
    if (id == checkID)
        checkingLogin = false;
}
