/*
 * Serves bytes held since construction: load() waits for nothing and returns at most `limit` of
 * them, or none for another type.
 */
#include "BytesAttachment.h"

BytesAttachment::BytesAttachment(Type type, QByteArray data)
    : m_type(type)
    , m_data(std::move(data))
{
}

bool BytesAttachment::offers(Type type) const
{
    return type == m_type;
}

QCoro::Task<std::optional<QByteArray>> BytesAttachment::load(Type type, qsizetype limit)
{
    if (type != m_type)
        co_return std::nullopt;
    co_return m_data.left(limit);
}
