#include "Core/ContentDecoder.h"

#include <zlib.h>

namespace {
// How much is inflated before the bound is looked at again.
constexpr qsizetype outputStep = 64 * 1024;
} // namespace

struct ContentDecoder::Stream {
    z_stream z {};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

ContentDecoder::ContentDecoder()
    : m_stream(std::make_unique<Stream>())
{
    // 32 on top of the window size: a gzip or a zlib header, whichever the stream starts with.
    m_stream->open = inflateInit2(&m_stream->z, 15 + 32) == Z_OK;
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Encoding ContentDecoder::encoding(QByteArrayView header)
{
    const QByteArray name = header.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "identity")
        return Encoding::Identity;
    if (name == "gzip" || name == "x-gzip" || name == "deflate")
        return Encoding::Compressed;
    return Encoding::Unknown;
}

std::unique_ptr<ContentDecoder> ContentDecoder::make()
{
    return std::unique_ptr<ContentDecoder>(new ContentDecoder());
}

bool ContentDecoder::feed(QByteArrayView raw, QByteArray &body, qint64 limit)
{
    if (!m_stream->open)
        return false;
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
    z.avail_in = uInt(raw.size());
    while (z.avail_in > 0 && body.size() <= limit) {
        m_started = true;
        if (m_ended) {
            // Another gzip member after the first: a stream may be made of several.
            if (inflateReset(&z) != Z_OK)
                return false;
            m_ended = false;
        }
        const qsizetype had = body.size();
        body.resize(had + outputStep);
        z.next_out = reinterpret_cast<Bytef *>(body.data() + had);
        z.avail_out = uInt(outputStep);
        const int status = inflate(&z, Z_NO_FLUSH);
        body.resize(had + (outputStep - qsizetype(z.avail_out)));
        if (status == Z_STREAM_END)
            m_ended = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return false;
        else if (status == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0)
            return false;
    }
    return true;
}
