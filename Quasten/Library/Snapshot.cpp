/*
 * Reads and writes a library snapshot as JSON through one member table shared by both directions.
 */
#include "Library/Snapshot.h"

using namespace Qt::StringLiterals;

namespace {
// A field added to Snapshot but not listed here is neither read nor written.
const auto members
    = std::tuple {Json::member("revision"_L1, &Snapshot::revision), Json::member("articles"_L1, &Snapshot::articles),
        Json::member("topics"_L1, &Snapshot::topics), Json::member("progress"_L1, &Snapshot::progress)};
} // namespace

Snapshot JsonCodec<Snapshot>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Snapshot>::write(JsonWriter &out, const Snapshot &value)
{
    Json::writeRecord(out, value, members);
}
