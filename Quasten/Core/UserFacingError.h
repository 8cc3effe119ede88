#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error whose text is a finished Chinese sentence that the views show unchanged. Every error the
// library throws on purpose derives from it, except the cancellation, which is never shown.
class UserFacingError : public std::exception
{
public:
    explicit UserFacingError(QString text);

    const QString &text() const noexcept { return m_text; }
    // The text to show for any error caught while working: a user-facing error's own text, else
    // what the error says of itself.
    static QString textOf(const std::exception &error);
    const char *what() const noexcept override;

private:
    QString m_text;
    QByteArray m_utf8;
};
