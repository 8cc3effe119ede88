#include "Core/JsonMemberNames.h"

#include <QHashFunctions>

#include <new>

namespace {
constexpr int hashBits = 28;
constexpr quint64 hashMask = (quint64(1) << hashBits) - 1;

// The name whose text starts at `p` in the document, up to its closing quote.
QByteArrayView nameWrittenAt(const char *p, bool &escaped)
{
    const char *end = p;
    escaped = false;
    while (*end != '"') {
        if (*end == '\\') {
            escaped = true;
            ++end;
        }
        ++end;
    }
    return QByteArrayView(p, end - p);
}
} // namespace

void JsonMemberNames::add(const JsonReader &in)
{
    if (!insert(in))
        JsonReader::duplicateMember(in.memberName());
}

bool JsonMemberNames::sameName(const Name &seen, const JsonReader &in)
{
    if (!seen.escaped && !in.memberNameEscaped())
        return seen.written == in.memberNameAsWritten();
    return (seen.escaped ? QByteArrayView(JsonReader::decodedName(seen.written)) : seen.written) == in.memberName();
}

bool JsonMemberNames::insert(const JsonReader &in)
{
    const Name name {in.memberNameAsWritten(), in.memberNameEscaped()};
    if (m_slots.empty()) {
        for (const Name &seen : std::as_const(m_few)) {
            if (sameName(seen, in))
                return false;
        }
        if (m_few.size() < fewNames) {
            m_few.append(name);
            return true;
        }
        // Names only follow the first one in the document, so offsets from just before it are
        // positive and a free slot (0) is never a name.
        m_base = m_few.first().written.data() - 1;
        m_slotBits = 5;
        m_slots.assign(size_t(1) << m_slotBits, 0);
        for (const Name &seen : std::as_const(m_few)) {
            if (seen.escaped)
                index(seen, qHash(QByteArrayView(JsonReader::decodedName(seen.written)), QHashSeed::globalSeed()));
            else
                index(seen, qHash(seen.written, QHashSeed::globalSeed()));
        }
        m_few.clear();
    }
    const size_t hash = qHash(in.memberName(), QHashSeed::globalSeed());
    const quint64 top = quint64(hash) >> (64 - hashBits);
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(top >> (hashBits - m_slotBits)); m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const quint64 entry = m_slots[slot];
        if ((entry & hashMask) != top)
            continue;
        Name seen;
        seen.written = nameWrittenAt(m_base + (entry >> hashBits), seen.escaped);
        if (sameName(seen, in))
            return false;
    }
    index(name, hash);
    return true;
}

void JsonMemberNames::index(Name name, size_t hash)
{
    const quint64 offset = quint64(name.written.data() - m_base);
    // Thirty-six bits of offset reach 64 GiB into the document, far beyond any text held in memory.
    if (offset >> (64 - hashBits))
        throw std::bad_alloc();
    place(offset << hashBits | quint64(hash) >> (64 - hashBits));
    if (4 * ++m_count > 3 * qsizetype(m_slots.size()))
        grow();
}

void JsonMemberNames::place(quint64 entry)
{
    const size_t mask = m_slots.size() - 1;
    size_t slot = size_t((entry & hashMask) >> (hashBits - m_slotBits));
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = entry;
}

void JsonMemberNames::grow()
{
    // The stored part of the hash places every name in a table of up to 2^hashBits slots. An object
    // of two hundred million members, gigabytes of text, is given up on as if memory had run out.
    if (m_slotBits == hashBits)
        throw std::bad_alloc();
    std::vector<quint64> old(size_t(1) << ++m_slotBits, 0);
    old.swap(m_slots);
    for (const quint64 entry : old) {
        if (entry != 0)
            place(entry);
    }
}
