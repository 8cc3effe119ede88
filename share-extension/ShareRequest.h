#pragma once

#include "Share/SharedItem.h"

#include <QList>
#include <QObject>

#include <optional>

// One share: the items handed over, and how it ended. `tavisk` exits with the request's code:
// 0 when the link was saved, 1 when the user closed the sheet. Only the first ending counts: "关闭"
// during the pause after a save ends the program at once, and the completion due later is moot.
class ShareRequest : public QObject
{
    Q_OBJECT

public:
    explicit ShareRequest(QList<SharedItem> items, QObject *parent = nullptr);

    const QList<SharedItem> &items() const { return m_items; }
    // The exit code, once the request has ended.
    std::optional<int> exitCode() const { return m_exitCode; }

    void complete();
    void cancel();

signals:
    void finished(int exitCode);

private:
    void finish(int exitCode);

    QList<SharedItem> m_items;
    std::optional<int> m_exitCode;
};
