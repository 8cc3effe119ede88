/*
 * Reads and writes the saved session as JSON through one member table, so both directions agree on
 * the keys. Renaming a key here would leave that field unfound in items saved earlier.
 */
#include "Accounts/SavedDeviceSession.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {Json::member("serviceURL"_L1, &SavedDeviceSession::serviceURL),
    Json::member("token"_L1, &SavedDeviceSession::token), Json::member("account"_L1, &SavedDeviceSession::account),
    Json::member("cacheScope"_L1, &SavedDeviceSession::cacheScope),
    Json::member("appleUser"_L1, &SavedDeviceSession::appleUser)};
} // namespace

SavedDeviceSession JsonCodec<SavedDeviceSession>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<SavedDeviceSession>::write(JsonWriter &out, const SavedDeviceSession &value)
{
    Json::writeRecord(out, value, members);
}
