/*
 * Checks a browser callback against the started sign-in and extracts its ticket. The checks go
 * from the address's shape to its contents: scheme, host and path, then parts that must be absent,
 * then the query. Every refusal throws the same CoreFailure.
 */
#include "Accounts/MicrosoftRequest.h"

#include "Accounts/MicrosoftSignIn.h"
#include "Core/CoreFailure.h"
#include "Core/UnicodeText.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
// The value of the first item of that name; none when there is no such item or it has no "=".
std::optional<QString> firstValue(const QString &query, QLatin1StringView name)
{
    for (const QString &item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = QUrl::fromPercentEncoding((equals < 0 ? item : item.left(equals)).toUtf8());
        if (key != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}
} // namespace

QString MicrosoftRequest::ticket(const QUrl &from) const
{
    const auto refuse = [] { return CoreFailure(u"登录请求已失效，请重试。"_s); };
    if (!from.isValid() || from.isRelative())
        throw refuse();
    if (from.scheme() != "zarnel"_L1 || from.host() != "auth"_L1 || from.path(QUrl::FullyEncoded) != "/finish"_L1)
        throw refuse();
    if (!from.userInfo().isEmpty() || from.authority(QUrl::FullyEncoded).contains(u'@') || from.port() != -1
        || from.hasFragment())
        throw refuse();
    // Kept encoded until firstValue has split it, so an escaped separator stays inside its value:
    // state=a%26b yields a&b rather than two items.
    const QString query = from.query(QUrl::FullyEncoded);
    // With exactly two items, finding both names below proves there is one state and one ticket,
    // with no duplicate or extra item.
    if (!from.hasQuery() || query.split(u'&').size() != 2)
        throw refuse();
    const std::optional<QString> carried = firstValue(query, "state"_L1);
    if (!carried || *carried != state)
        throw refuse();
    const std::optional<QString> value = firstValue(query, "ticket"_L1);
    if (!value || UnicodeText::scalarCount(*value) != MicrosoftSignIn::tokenLength)
        throw refuse();
    return *value;
}
