/*
 * One member table serves both reading and writing, so a field of the queued write keeps the same
 * key both ways.
 */
#include "Library/Pending.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {
    Json::member("operationId"_L1, &Pending::operationId), Json::member("progress"_L1, &Pending::progress)};
} // namespace

Pending JsonCodec<Pending>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Pending>::write(JsonWriter &out, const Pending &value)
{
    Json::writeRecord(out, value, members);
}
