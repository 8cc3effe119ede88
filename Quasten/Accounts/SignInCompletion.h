#pragma once

#include <QObject>
#include <QUrl>

#include <exception>
#include <optional>
#include <variant>

// The one result a browser sign-in waits for: an address or an error, set once. Shared between the
// sheet and its waiting `open`, so the waiter can still read it when the sheet is gone.
class SignInCompletion : public QObject
{
    Q_OBJECT

public:
    using Result = std::variant<QUrl, std::exception_ptr>;

    // false when a result was set before: the first one stands.
    bool resolve(Result result);
    const std::optional<Result> &result() const { return m_result; }

Q_SIGNALS:
    void resolved();

private:
    std::optional<Result> m_result;
};
