#include "Library/CachePages.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {
constexpr qint64 headerLength = 100;
constexpr uchar interiorIndex = 2;
constexpr uchar interiorTable = 5;
constexpr uchar leafIndex = 10;
constexpr uchar leafTable = 13;
// SQLite's ceiling on one value as Debian builds it: no row of a sound file is longer.
constexpr qint64 longestRecord = 1000000000;
// SQLite needs this much of each page for its own bookkeeping.
constexpr qint64 leastUsable = 480;

quint32 bigEndian16(const uchar *bytes)
{
    return quint32(bytes[0]) << 8 | bytes[1];
}

quint32 bigEndian32(const uchar *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

// One variable-length integer of the file format at `at`, ending before `end`: its length, or 0
// when it runs past the end.
int varint(const uchar *at, const uchar *end, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at + i >= end)
            return 0;
        if (i == 8) {
            value = value << 8 | at[i];
            return 9;
        }
        value = value << 7 | (at[i] & 0x7f);
        if ((at[i] & 0x80) == 0)
            return i + 1;
    }
    return 0;
}

// How much of a record of `payload` bytes its cell holds, the rest going to overflow pages, on
// pages of `usable` bytes whose cells hold at most `most` bytes of it.
qint64 localLength(qint64 payload, qint64 usable, qint64 most)
{
    if (payload <= most)
        return payload;
    const qint64 least = (usable - 12) * 32 / 255 - 23;
    const qint64 fitted = least + (payload - least) % (usable - 4);
    return fitted <= most ? fitted : least;
}
} // namespace

CachePages::CachePages(const QString &file)
    : m_file(file)
{
    if (m_file.open(QIODevice::ReadOnly) && findLayout())
        scan();
}

bool CachePages::readAt(qint64 offset, void *into, qint64 length)
{
    return m_file.seek(offset) && m_file.read(static_cast<char *>(into), length) == length;
}

bool CachePages::readPage(quint32 number)
{
    if (number < 1 || number > m_pageCount)
        return false;
    m_page.resize(m_pageSize);
    return readAt(qint64(number - 1) * m_pageSize, m_page.data(), m_pageSize);
}

bool CachePages::findLayout()
{
    const qint64 size = m_file.size();
    std::array<uchar, headerLength> header {};
    if (size < headerLength || !readAt(0, header.data(), headerLength))
        return false;
    // The header is believed only when the bytes that never change are as the format has them.
    const bool sound = std::memcmp(header.data(), "SQLite format 3", 16) == 0 && header[21] == 64 && header[22] == 32
        && header[23] == 32;
    // Page sizes with the room kept at the end of each page: what the header states first, then
    // every size the format allows, with the stated room and with none (this program keeps none).
    QList<std::pair<qint64, qint64>> layouts;
    const qint64 reserved = sound ? header[20] : 0;
    if (sound) {
        const quint32 stated = bigEndian16(header.data() + 16);
        layouts.append({stated == 1 ? 65536 : stated, reserved});
    }
    for (const qint64 room : {reserved, qint64(0)})
        for (qint64 candidate = 65536; candidate >= 512; candidate /= 2)
            if (!layouts.contains(std::pair(candidate, room)))
                layouts.append({candidate, room});

    // A page of a table or an index ends exactly where its last cell does, which only the right
    // page size gives. Page 1 is tried first (its table begins after the header); when it is
    // damaged too, the pages after it.
    for (quint32 probe = 1; probe <= 4; ++probe) {
        for (const auto &[candidate, room] : std::as_const(layouts)) {
            if (candidate < 512 || candidate > 65536 || (candidate & (candidate - 1)) != 0)
                continue;
            m_pageSize = candidate;
            m_usable = candidate - room;
            m_pageCount = quint32(std::min<qint64>(size / candidate, 0x7fffffff));
            if (m_usable < leastUsable || probe > m_pageCount)
                continue;
            if (readPage(probe) && plausiblePage(probe == 1 ? headerLength : 0)) {
                if (sound)
                    markFreePages(header.data());
                return true;
            }
        }
    }
    m_pageCount = 0;
    return false;
}

bool CachePages::plausiblePage(quint32 headerAt) const
{
    const auto *page = reinterpret_cast<const uchar *>(m_page.constData());
    if (headerAt + 12 > m_usable)
        return false;
    const uchar kind = page[headerAt];
    if (kind != interiorIndex && kind != interiorTable && kind != leafIndex && kind != leafTable)
        return false;
    const qint64 pointers = headerAt + (kind == interiorIndex || kind == interiorTable ? 12 : 8);
    const qint64 cells = bigEndian16(page + headerAt + 3);
    qint64 content = bigEndian16(page + headerAt + 5);
    if (content == 0)
        content = 65536;
    if (cells == 0 || pointers + 2 * cells > content || content > m_usable)
        return false;
    qint64 end = 0;
    for (qint64 i = 0; i < cells; ++i) {
        const qint64 cell = bigEndian16(page + pointers + 2 * i);
        if (cell < content || cell >= m_usable)
            return false;
        const qint64 length = cellLength(quint32(cell), kind);
        if (length <= 0 || cell + length > m_usable)
            return false;
        end = std::max(end, cell + length);
    }
    // Space freed on the page lies in blocks chained in ascending order.
    qint64 block = bigEndian16(page + headerAt + 1);
    for (qint64 blocks = 0; block != 0; ++blocks) {
        if (blocks > m_usable / 4 || block < content || block + 4 > m_usable)
            return false;
        const qint64 length = bigEndian16(page + block + 2);
        const qint64 next = bigEndian16(page + block);
        if (length < 4 || block + length > m_usable || (next != 0 && next <= block))
            return false;
        end = std::max(end, block + length);
        block = next;
    }
    return end == m_usable;
}

qint64 CachePages::cellLength(quint32 at, uchar kind) const
{
    const auto *page = reinterpret_cast<const uchar *>(m_page.constData());
    const uchar *end = page + m_usable;
    const uchar *cursor = page + at;
    qint64 length = 0;
    if (kind == interiorTable || kind == interiorIndex) {
        // The child page's number comes first.
        if (cursor + 4 > end)
            return 0;
        cursor += 4;
        length = 4;
    }
    quint64 value = 0;
    int read = varint(cursor, end, value);
    if (read == 0)
        return 0;
    length += read;
    if (kind == interiorTable)
        return length;
    if (value > quint64(longestRecord))
        return 0;
    const qint64 payload = qint64(value);
    cursor += read;
    if (kind == leafTable) {
        read = varint(cursor, end, value);
        if (read == 0)
            return 0;
        length += read;
    }
    const qint64 most = kind == leafTable ? m_usable - 35 : (m_usable - 12) * 64 / 255 - 23;
    const qint64 local = localLength(payload, m_usable, most);
    length += local + (payload > local ? 4 : 0);
    // SQLite gives no cell less room than this.
    return std::max<qint64>(length, 4);
}

std::optional<CachePages::Cell> CachePages::rowCell(quint32 at) const
{
    const auto *page = reinterpret_cast<const uchar *>(m_page.constData());
    const uchar *end = page + m_usable;
    if (at >= m_usable)
        return std::nullopt;
    const uchar *cursor = page + at;
    quint64 payload = 0;
    quint64 number = 0;
    int read = varint(cursor, end, payload);
    if (read == 0 || payload > quint64(longestRecord))
        return std::nullopt;
    cursor += read;
    read = varint(cursor, end, number);
    if (read == 0)
        return std::nullopt;
    cursor += read;

    Cell cell;
    cell.number = qint64(number);
    cell.payload = qint64(payload);
    cell.local = localLength(cell.payload, m_usable, m_usable - 35);
    cell.payloadStart = quint32(cursor - page);
    const uchar *localEnd = cursor + cell.local;
    if (localEnd > end)
        return std::nullopt;
    if (cell.payload > cell.local) {
        if (localEnd + 4 > end)
            return std::nullopt;
        cell.overflow = bigEndian32(localEnd);
    }

    // The record: its header (its own length, then the type of each column), the key, the value.
    quint64 headerSize = 0;
    quint64 keyType = 0;
    quint64 valueType = 0;
    const int sizeLength = varint(cursor, localEnd, headerSize);
    const int keyTypeLength = sizeLength ? varint(cursor + sizeLength, localEnd, keyType) : 0;
    const int valueTypeLength = keyTypeLength ? varint(cursor + sizeLength + keyTypeLength, localEnd, valueType) : 0;
    if (valueTypeLength == 0 || quint64(sizeLength + keyTypeLength + valueTypeLength) != headerSize)
        return std::nullopt;
    // A text key and a value kept as bytes or as text, nothing else: the cache's own rows.
    constexpr quint64 longestType = 2 * quint64(longestRecord) + 13;
    if (keyType < 13 || keyType % 2 == 0 || keyType > longestType || valueType < 12 || valueType > longestType)
        return std::nullopt;
    cell.keyStart = qint64(headerSize);
    cell.keyLength = qint64(keyType - 13) / 2;
    cell.valueLength = qint64(valueType - 12) / 2;
    if (cell.keyStart + cell.keyLength + cell.valueLength != cell.payload
        || cell.keyStart + cell.keyLength > cell.local)
        return std::nullopt;
    return cell;
}

void CachePages::markFreePages(const uchar *header)
{
    // Believed only when its walk comes to the count the header gives: a damaged list could
    // otherwise hide pages still in use.
    std::vector<bool> free(size_t(m_pageCount) + 1, false);
    const qint64 listed = bigEndian32(header + 36);
    const qint64 perTrunk = m_usable / 4 - 2;
    qint64 marked = 0;
    auto mark = [&](quint32 page) {
        if (page < 2 || page > m_pageCount || free[page])
            return false;
        free[page] = true;
        ++marked;
        return true;
    };
    for (quint32 trunk = bigEndian32(header + 32); trunk != 0;) {
        if (!mark(trunk))
            return;
        std::array<uchar, 8> head {};
        if (!readAt(qint64(trunk - 1) * m_pageSize, head.data(), 8))
            return;
        const qint64 leaves = bigEndian32(head.data() + 4);
        if (leaves > perTrunk || marked + leaves > listed)
            return;
        QByteArray list(leaves * 4, Qt::Uninitialized);
        if (!readAt(qint64(trunk - 1) * m_pageSize + 8, list.data(), list.size()))
            return;
        const auto *entries = reinterpret_cast<const uchar *>(list.constData());
        for (qint64 i = 0; i < leaves; ++i)
            if (!mark(bigEndian32(entries + 4 * i)))
                return;
        trunk = bigEndian32(head.data());
    }
    if (marked == listed)
        m_free = std::move(free);
}

bool CachePages::isFree(quint32 page) const
{
    return page < m_free.size() && m_free[page];
}

void CachePages::scan()
{
    // Page 1 holds the file's list of tables, never the cache's rows.
    for (quint32 number = 2; number <= m_pageCount; ++number) {
        if (isFree(number) || !readPage(number))
            continue;
        const auto *page = reinterpret_cast<const uchar *>(m_page.constData());
        if (page[0] != leafTable)
            continue;
        // Each cell is taken on its own: one damaged cell costs only its own row.
        const qint64 cells = bigEndian16(page + 3);
        if (8 + 2 * cells > m_usable)
            continue;
        for (qint64 i = 0; i < cells; ++i) {
            const quint32 at = bigEndian16(page + 8 + 2 * i);
            const std::optional<Cell> cell = rowCell(at);
            if (!cell)
                continue;
            const QByteArray key(m_page.constData() + cell->payloadStart + cell->keyStart, cell->keyLength);
            const auto found = m_rows.find(key);
            if (found == m_rows.end()) {
                m_rows.insert(key, Row {cell->number, number, at});
                m_keys.append(key);
            } else if (cell->number > found->number) {
                *found = Row {cell->number, number, at};
            }
        }
    }
}

std::optional<QByteArray> CachePages::value(const QByteArray &key)
{
    const auto found = m_rows.constFind(key);
    if (found == m_rows.constEnd() || !readPage(found->page))
        return std::nullopt;
    const std::optional<Cell> cell = rowCell(found->offset);
    if (!cell)
        return std::nullopt;

    // Every page of the rest is named before any memory is taken for the value: a damaged length
    // cannot ask for more than the file holds.
    const qint64 perPage = m_usable - 4;
    const qint64 rest = cell->payload - cell->local;
    const qint64 pages = rest > 0 ? (rest + perPage - 1) / perPage : 0;
    if (pages >= m_pageCount)
        return std::nullopt;
    std::vector<quint32> chain;
    chain.reserve(size_t(pages));
    std::vector<bool> visited(size_t(m_pageCount) + 1, false);
    quint32 next = cell->overflow;
    for (qint64 i = 0; i < pages; ++i) {
        if (next < 2 || next > m_pageCount || visited[next] || isFree(next))
            return std::nullopt;
        visited[next] = true;
        chain.push_back(next);
        std::array<uchar, 4> link {};
        if (!readAt(qint64(next - 1) * m_pageSize, link.data(), 4))
            return std::nullopt;
        next = bigEndian32(link.data());
    }
    // The value's last page links to none.
    if (pages > 0 && next != 0)
        return std::nullopt;

    const qint64 valueStart = cell->keyStart + cell->keyLength;
    QByteArray value(cell->valueLength, Qt::Uninitialized);
    if (valueStart < cell->local)
        std::memcpy(
            value.data(), m_page.constData() + cell->payloadStart + valueStart, size_t(cell->local - valueStart));
    // `position` is where in the record the next page's part begins.
    qint64 position = cell->local;
    for (const quint32 page : chain) {
        const qint64 length = std::min(perPage, cell->payload - position);
        const qint64 from = std::max(position, valueStart);
        if (from < position + length
            && !readAt(qint64(page - 1) * m_pageSize + 4 + (from - position), value.data() + (from - valueStart),
                position + length - from))
            return std::nullopt;
        position += length;
    }
    return value;
}
