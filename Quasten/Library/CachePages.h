#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The entries of a library file read straight from its pages, as the SQLite file format lays them
// out, for a file that SQLite itself refuses or breaks off in: a damaged header makes it refuse
// the whole file, and a page cut away stops every walk of the table that passes it. Each page
// of the table's rows is read on its own, so what lies on sound pages is found whatever became of
// the pages above it.
//
// Only rows of the cache's own shape count: a text key and one value. Where a key is found more
// than once (a page the file had freed but not wiped), the row written last wins: SQLite gives
// each new row a higher number than every row before it. Only the file itself is read, not its
// log. One page is held at a time, and a value only while it is handed over.
class CachePages
{
public:
    explicit CachePages(const QString &file);
    CachePages(const CachePages &) = delete;
    CachePages &operator=(const CachePages &) = delete;

    // Every key found, in the order first found.
    const QList<QByteArray> &keys() const { return m_keys; }
    // The value stored under `key` in its newest row; none when part of it cannot be read (a page
    // of it is cut away or is no longer the value's), or when the key was not found.
    std::optional<QByteArray> value(const QByteArray &key);

private:
    struct Row {
        qint64 number = 0;
        quint32 page = 0;
        quint32 offset = 0;
    };
    // A row of the cache's shape in the cell at `offset` of the page in `m_page`.
    struct Cell {
        qint64 number = 0;
        // The record's length, and how much of it lies on the page.
        qint64 payload = 0;
        qint64 local = 0;
        // The first page of the rest, when it does not all fit.
        quint32 overflow = 0;
        // Where the key begins inside the record.
        qint64 keyStart = 0;
        qint64 keyLength = 0;
        qint64 valueLength = 0;
        // Where the record begins on the page.
        quint32 payloadStart = 0;
    };

    bool readAt(qint64 offset, void *into, qint64 length);
    // Reads page `number` (from 1) into `m_page`.
    bool readPage(quint32 number);
    // Finds the page size (and the room kept at each page's end), from the header when it is
    // sound, else from what the pages hold.
    bool findLayout();
    // Whether `m_page` holds a page of a table or an index whose header begins at `headerAt`.
    bool plausiblePage(quint32 headerAt) const;
    qint64 cellLength(quint32 at, uchar kind) const;
    std::optional<Cell> rowCell(quint32 at) const;
    void markFreePages(const uchar *header);
    bool isFree(quint32 page) const;
    void scan();

    QFile m_file;
    qint64 m_pageSize = 0;
    // Usable bytes of each page: the page less the room the file keeps at each page's end.
    qint64 m_usable = 0;
    quint32 m_pageCount = 0;
    QByteArray m_page;
    // Pages the file lists as free: what lies on them was deleted.
    std::vector<bool> m_free;
    QList<QByteArray> m_keys;
    QHash<QByteArray, Row> m_rows;
};
