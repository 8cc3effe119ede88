/*
 * Runs the sheet from its showing to the end of the request. A show that is not spontaneous goes
 * through appear(), which picks the destination and starts readLink(); that coroutine fills m_link
 * and enables the save button. submit() writes the link and starts the pause, whose timeout
 * completes the request, while reject() cancels it.
 */
#include "ShareViewController.h"

#include "ShareMessageLabel.h"
#include "ShareRequest.h"

#include "Share/SharedLink.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString reading = u"正在读取链接…"_s;
const QString noSharing = u"此构建未配置共享组，请使用澜筑的粘贴入口。"_s;
// The build shares, but the folder is a symbolic link, another user's, or cannot be made.
const QString unusableFolder = u"共享文件夹“%1”无法使用：它必须是当前用户自己的文件夹。"_s;
const QString signedOut = u"请先打开澜筑并登录。"_s;
const QString noLink = u"未找到可收藏的网页链接。"_s;
const QString saveFailed = u"保存失败，请确认书库账号及磁盘空间后重试。"_s;
const QString saved = u"已存本机，下次打开澜筑时同步。"_s;
const QString waiting = u"此链接正在等待同步。"_s;
constexpr int pauseMilliseconds = 1000;
} // namespace

ShareViewController::ShareViewController(ShareRequest *request, ShareInbox::Found inbox, QWidget *parent)
    : QDialog(parent)
    , m_request(request)
    , m_inbox(std::move(inbox.inbox))
    , m_unusable(std::move(inbox.unusable))
{
    setFixedSize(410, 210);
    setWindowTitle(u"收藏到澜筑"_s);

    auto *title = new QLabel(u"收藏到澜筑"_s, this);
    title->setObjectName(u"share-title"_s);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);

    m_message = new ShareMessageLabel(this);
    m_message->setObjectName(u"share-message"_s);
    m_message->setText(reading);

    auto *close = new QPushButton(u"关闭"_s, this);
    close->setObjectName(u"share-close"_s);
    connect(close, &QPushButton::clicked, this, &ShareViewController::reject);
    m_save = new QPushButton(u"保存到本机"_s, this);
    m_save->setObjectName(u"share-save"_s);
    m_save->setDefault(true);
    m_save->setEnabled(false);
    connect(m_save, &QPushButton::clicked, this, &ShareViewController::submit);

    m_pause = new QTimer(this);
    m_pause->setObjectName(u"share-pause"_s);
    m_pause->setSingleShot(true);
    m_pause->setInterval(pauseMilliseconds);
    connect(m_pause, &QTimer::timeout, this, [this] {
        // The request may be gone by the time the pause ends; the QPointer is null then.
        if (m_request)
            m_request->complete();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(m_save);

    auto *column = new QVBoxLayout(this);
    // 410 less 20 on each side leaves 370, enough for a message line of ShareMessageLabel::widest,
    // 360.
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);
    column->addStretch(1);
}

ShareViewController::~ShareViewController() = default;

void ShareViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window restored by the desktop is not shown anew; show() is.
    if (!event->spontaneous())
        appear();
}

void ShareViewController::reject()
{
    // During the pause after a save this ends the request with 1, and the timer's complete() then
    // changes nothing. After complete() it has no effect itself.
    cancelShare();
    QDialog::reject();
}

void ShareViewController::appear()
{
    // Counted up before the early return, so a reading left from an earlier show cannot enable
    // saving when this one finds no destination. A first reading still under way holds 1, finds 2
    // here and stops.
    ++m_reading;
    m_link.reset();
    m_save->setEnabled(false);
    m_destination = m_inbox ? m_inbox->active() : std::nullopt;
    if (!m_destination) {
        if (m_inbox)
            m_message->setText(signedOut);
        else if (m_unusable)
            m_message->setText(unusableFolder.arg(QDir::toNativeSeparators(*m_unusable)));
        else
            m_message->setText(noSharing);
        return;
    }
    // Set before readLink() is called: the coroutine starts at once and, if nothing makes it wait,
    // shows its result before the call returns.
    m_message->setText(reading);
    // Detached: catches everything itself.
    if (m_request)
        readLink(m_request->items(), m_reading);
}

QCoro::Task<> ShareViewController::readLink(QList<SharedItem> items, quint64 reading)
{
    // Taken before the wait, during which the dialog can be destroyed: no member, m_reading
    // included, may be touched until this is tested.
    QPointer<ShareViewController> self(this);
    std::optional<QUrl> link;
    try {
        link = co_await SharedLink::receive(std::move(items));
    } catch (...) {
        // Nothing to tell: the items held no link that could be read.
        link.reset();
    }
    if (!self || m_reading != reading)
        co_return;
    m_link = link;
    m_message->setText(link ? SharedLink::text(*link) : noLink);
    m_save->setEnabled(link.has_value());
    if (link)
        m_save->setFocus(Qt::OtherFocusReason);
}

void ShareViewController::submit()
{
    if (!m_link || !m_destination || !m_inbox)
        return;
    // Turned on again only after a failure, so further clicks during the pause cannot save the
    // link twice.
    m_save->setEnabled(false);
    bool written = false;
    try {
        written = m_inbox->save(*m_link, *m_destination);
    } catch (const std::exception &) {
        // Whatever refused the file (another library, no folder, a full disk), the user is told
        // the same and may try again.
        m_message->setText(saveFailed);
        m_save->setEnabled(true);
        m_save->setFocus(Qt::OtherFocusReason);
        return;
    }
    // False is no failure: it starts the pause too, and the request ends with 0 unless the sheet
    // is closed first.
    m_message->setText(written ? saved : waiting);
    m_pause->start();
}

void ShareViewController::cancelShare()
{
    if (m_request)
        m_request->cancel();
}
