/*
 * Reads and writes the account as JSON. Both directions use the one member table, so their keys
 * cannot drift apart; a field missing from the table would be lost across a save and load.
 */
#include "Accounts/BookAccount.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {Json::member("userId"_L1, &BookAccount::userId),
    Json::member("libraryId"_L1, &BookAccount::libraryId), Json::member("email"_L1, &BookAccount::email),
    Json::member("appleLinked"_L1, &BookAccount::appleLinked),
    Json::member("microsoftLinked"_L1, &BookAccount::microsoftLinked)};
} // namespace

BookAccount JsonCodec<BookAccount>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<BookAccount>::write(JsonWriter &out, const BookAccount &value)
{
    Json::writeRecord(out, value, members);
}
