/*
 * Composes the Chinese message at construction, so wrapping an error in an outer level builds a
 * new one whose text carries the longer path.
 */
#include "Core/DecodingError.h"

DecodingError::DecodingError(Reason reason, QString path, QString expected)
    : UserFacingError(describe(reason, path, expected))
    , m_reason(reason)
    , m_path(std::move(path))
    , m_expected(std::move(expected))
{
}

DecodingError DecodingError::within(const QString &segment) const
{
    QString path = segment;
    if (!m_path.isEmpty()) {
        // An index joins without a dot: "blocks" around "[0].text" gives "blocks[0].text".
        if (!m_path.startsWith(u'['))
            path += u'.';
        path += m_path;
    }
    return DecodingError(m_reason, path, m_expected);
}

QString DecodingError::describe(Reason reason, const QString &path, const QString &expected)
{
    const QString where = path.isEmpty() ? QStringLiteral("数据") : QStringLiteral("字段“%1”").arg(path);
    switch (reason) {
    case Reason::NotJson:
        return QStringLiteral("数据无法读取：不是有效的 JSON");
    case Reason::Missing:
        return QStringLiteral("数据无法读取：缺少%1的值").arg(where);
    case Reason::WrongType:
        return QStringLiteral("数据无法读取：%1应为%2").arg(where, expected);
    case Reason::Invalid:
        return QStringLiteral("数据无法读取：%1%2").arg(where, expected);
    }
    return QStringLiteral("数据无法读取");
}
