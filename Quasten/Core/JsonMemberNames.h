#pragma once

#include "Core/JsonReader.h"

#include <QByteArrayView>
#include <QVarLengthArray>

#include <vector>

// The member names met so far in one object. A name given twice is refused: which of its values
// counts would be a guess, and another reader of the same document could guess otherwise.
//
// Nothing is copied: names are found again where they stand in the document. A few names are
// compared one by one. Beyond them an index takes over that holds, for each name, its place in the
// document and part of its hash in one machine word, so an object of millions of members costs
// about as much memory again as its text, and each name is read again only when its hash matches.
class JsonMemberNames
{
public:
    // Throws DecodingError when the reader's current member name came before.
    void add(const JsonReader &in);
    // False when the reader's current member name came before; it is remembered otherwise.
    bool insert(const JsonReader &in);

private:
    struct Name {
        QByteArrayView written;
        bool escaped = false;
    };
    static constexpr qsizetype fewNames = 8;
    static bool sameName(const Name &seen, const JsonReader &in);
    void index(Name name, size_t hash);
    void place(quint64 entry);
    void grow();

    QVarLengthArray<Name, fewNames> m_few;
    // Open addressing, at most three quarters full. Each slot holds a name's offset from m_base
    // (above hashBits) and the top hashBits of its hash, which also choose its first slot; 0 when
    // free.
    std::vector<quint64> m_slots;
    int m_slotBits = 0;
    qsizetype m_count = 0;
    const char *m_base = nullptr;
};
