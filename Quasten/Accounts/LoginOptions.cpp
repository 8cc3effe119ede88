/*
 * Decodes a service's sign-in options by matching JSON keys to fields through one member table. A
 * new option needs both a field and an entry here to be filled from a reply.
 */
#include "Accounts/LoginOptions.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {Json::member("registration"_L1, &LoginOptions::registration),
    Json::member("microsoft"_L1, &LoginOptions::microsoft), Json::member("model"_L1, &LoginOptions::model),
    Json::member("provider"_L1, &LoginOptions::provider), Json::member("legacy"_L1, &LoginOptions::legacy),
    Json::member("emailVerification"_L1, &LoginOptions::emailVerification)};
} // namespace

LoginOptions JsonCodec<LoginOptions>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}
