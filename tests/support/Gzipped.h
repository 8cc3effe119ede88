#pragma once

#include <QByteArray>

#include <zlib.h>

#include <algorithm>

// `data` as a gzip stream, the way a service sends a body with "Content-Encoding: gzip".
inline QByteArray gzipped(const QByteArray &data, int level = 9)
{
    z_stream z {};
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// `size` zero bytes as a gzip stream, made without holding them: a small body that inflates about
// a thousandfold, as a hostile or broken service may send.
inline QByteArray gzippedZeros(qint64 size)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    char buffer[1 << 16];
    for (qint64 left = size;;) {
        const qint64 now = std::min<qint64>(left, zeros.size());
        left -= now;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = uInt(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0 || status == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}
