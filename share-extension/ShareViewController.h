#pragma once

#include "Share/ShareInbox.h"
#include "Share/SharedItem.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <optional>

class QPushButton;
class QTimer;
class ShareMessageLabel;
class ShareRequest;

// The sheet of `tavisk`: finds the one web link in the shared items, shows it, and on "保存到本机"
// drops it into the share inbox of the library the application has open, which imports it at its
// next refresh. It never talks to the reading service. Without an inbox, or while the application
// names no library, it says so and offers only "关闭".
//
// A dialog: Escape, closing the window and "关闭" all end the share as closed; Return presses the
// focused button, which is "保存到本机" once the link is ready (it is the default and takes the focus
// then).
class ShareViewController : public QDialog
{
    Q_OBJECT

public:
    // The inbox is taken once, as the program finds it at start (ShareInbox::find()): none in a
    // build without sharing, or a container that cannot serve, which the sheet names.
    ShareViewController(ShareRequest *request, ShareInbox::Found inbox, QWidget *parent = nullptr);
    ~ShareViewController() override;

protected:
    void showEvent(QShowEvent *event) override;

public Q_SLOTS:
    void reject() override;

private:
    void appear();
    QCoro::Task<> readLink(QList<SharedItem> items, quint64 reading);
    void submit();
    void cancelShare();

    QPointer<ShareRequest> m_request;
    ShareMessageLabel *m_message = nullptr;
    QPushButton *m_save = nullptr;
    QTimer *m_pause = nullptr;
    std::optional<ShareInbox> m_inbox;
    std::optional<QString> m_unusable;
    // The scope of the library that receives the link, read each time the sheet is shown.
    std::optional<QString> m_destination;
    std::optional<QUrl> m_link;
    // Counts the readings of the shared items; a reading that is no longer the latest is dropped.
    quint64 m_reading = 0;
};
