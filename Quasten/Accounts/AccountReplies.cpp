/*
 * Decodes the small account replies from JSON. Each member table pairs a JSON key with the struct
 * field it fills, and each codec's read passes its own table to Json::readRecord, so a key is
 * spelled in one place. The tables are constants shared by all reads and keep nothing between
 * calls.
 */
#include "Accounts/AccountReplies.h"

using namespace Qt::StringLiterals;

namespace {
const auto startMembers = std::tuple {
    Json::member("url"_L1, &AccountReply::Start::url),
    Json::member("state"_L1, &AccountReply::Start::state),
};
const auto responseMembers = std::tuple {
    Json::member("confirm"_L1, &AccountReply::Response::confirm),
    Json::member("linked"_L1, &AccountReply::Response::linked),
};
const auto deviceMembers = std::tuple {Json::member("token"_L1, &AccountReply::Device::token)};
const auto preferenceMembers = std::tuple {Json::member("enabled"_L1, &AccountReply::Preference::enabled)};
} // namespace

AccountReply::Start JsonCodec<AccountReply::Start>::read(JsonReader &in)
{
    return Json::readRecord(in, startMembers);
}

AccountReply::Response JsonCodec<AccountReply::Response>::read(JsonReader &in)
{
    return Json::readRecord(in, responseMembers);
}

AccountReply::Device JsonCodec<AccountReply::Device>::read(JsonReader &in)
{
    return Json::readRecord(in, deviceMembers);
}

AccountReply::Preference JsonCodec<AccountReply::Preference>::read(JsonReader &in)
{
    return Json::readRecord(in, preferenceMembers);
}
