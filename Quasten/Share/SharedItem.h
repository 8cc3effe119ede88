#pragma once

#include "Share/SharedAttachment.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One item another program shares: its attachments in order, and the text that may come with them
// (a comment, a message body).
struct SharedItem
{
    QList<std::shared_ptr<SharedAttachment>> attachments;
    std::optional<QString> contentText;
};
