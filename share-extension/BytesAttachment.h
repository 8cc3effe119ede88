#pragma once

#include "Share/SharedAttachment.h"

#include <QByteArray>

// An attachment whose data is already at hand, offered in one type: an argument, a line of a URI
// list, the head of a file.
class BytesAttachment : public SharedAttachment
{
public:
    BytesAttachment(Type type, QByteArray data);

    bool offers(Type type) const override;
    QCoro::Task<std::optional<QByteArray>> load(Type type, qsizetype limit) override;

private:
    Type m_type;
    QByteArray m_data;
};
