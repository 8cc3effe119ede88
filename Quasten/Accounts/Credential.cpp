#include "Accounts/Credential.h"

#include "Core/CoreFailure.h"
#include "Core/DecodingError.h"
#include "Core/Json.h"

using namespace Qt::StringLiterals;

QString Credential::account()
{
    return u"personal-library"_s;
}

QCoro::Task<void> Credential::save(CredentialStore &store, SavedDeviceSession session)
{
    if (session.token.isEmpty()) {
        const CredentialStore::Outcome outcome = co_await store.remove(account());
        if (outcome == CredentialStore::Outcome::Failed)
            throw CoreFailure(u"无法从钥匙串清除设备会话"_s);
        co_return;
    }
    // Encoding comes first: a session that cannot be written leaves the keychain untouched.
    const QByteArray json = Json::encode(session);
    const CredentialStore::Outcome outcome = co_await store.write(account(), json);
    if (outcome != CredentialStore::Outcome::Done)
        throw CoreFailure(u"无法将访问令牌存入钥匙串"_s);
}

QCoro::Task<Credential::Loaded> Credential::load(CredentialStore &store, QString serviceURL)
{
    const CredentialStore::Item item = co_await store.read(account());
    switch (item.outcome) {
    case CredentialStore::Outcome::NotFound:
        co_return Loaded {Status::Absent, std::nullopt};
    case CredentialStore::Outcome::Failed:
        co_return Loaded {Status::Unavailable, std::nullopt};
    case CredentialStore::Outcome::Done:
        break;
    }
    // This program has only ever written the JSON form here, so an item that does not decode is
    // not a session of ours.
    try {
        SavedDeviceSession session = Json::decode<SavedDeviceSession>(item.data);
        if (session.serviceURL != serviceURL)
            co_return Loaded {Status::Absent, std::nullopt};
        co_return Loaded {Status::Found, std::move(session)};
    } catch (const DecodingError &) {
        co_return Loaded {Status::Absent, std::nullopt};
    }
}
