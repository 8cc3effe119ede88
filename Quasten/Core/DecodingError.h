#pragma once

#include "Core/UserFacingError.h"

// A JSON document that does not fit the record it was read as. `path` names the offending member
// from the document's top ("articles[3].blocks[0].text"), so the status line can say what was wrong.
class DecodingError : public UserFacingError
{
public:
    enum class Reason { NotJson, Missing, WrongType, Invalid };

    // `expected` names the wanted kind of value in Chinese ("文本", "整数", ...) for WrongType, and
    // what was wrong for Invalid.
    DecodingError(Reason reason, QString path, QString expected = {});

    Reason reason() const noexcept { return m_reason; }
    const QString &path() const noexcept { return m_path; }
    const QString &expected() const noexcept { return m_expected; }

    // The same error one level further out: `segment` is a member name or an "[index]".
    DecodingError within(const QString &segment) const;

private:
    static QString describe(Reason reason, const QString &path, const QString &expected);

    Reason m_reason;
    QString m_path;
    QString m_expected;
};
