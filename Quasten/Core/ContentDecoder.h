#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

// Undoes an answer's Content-Encoding (gzip or deflate) as its bytes arrive, so that the size bound
// counts what the body becomes and a body whose compressed stream breaks or stops short is known to
// be no body. Qt 6.4 inflates by itself only under a fixed ratio limit that refuses an honest library
// compressing better than 40:1, and it takes a compressed stream cut off before its end for a whole
// body; so the client asks for these encodings itself and inflates here.
class ContentDecoder
{
public:
    // What the client offers in "Accept-Encoding".
    static constexpr QByteArrayView accepted {"gzip, deflate"};

    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    enum class Encoding { Identity, Compressed, Unknown };
    // What a Content-Encoding header names: nothing to undo, one of the offered encodings, or one
    // this client never offered (an answer in it cannot be read).
    static Encoding encoding(QByteArrayView header);
    static std::unique_ptr<ContentDecoder> make();

    // Appends what `raw` inflates to onto `body`, a slice at a time, and stops early once `body`
    // holds more than `limit` bytes. False when the bytes are no valid gzip or zlib stream.
    bool feed(QByteArrayView raw, QByteArray &body, qint64 limit);
    // The stream came to its end (or nothing came at all: an empty body has no stream).
    bool complete() const { return !m_started || m_ended; }

private:
    ContentDecoder();

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_started = false;
    bool m_ended = false;
};
