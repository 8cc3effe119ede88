#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

// Writes compact JSON text straight into one buffer. Building a QJsonObject first costs more than
// the whole write: every insert keeps the keys sorted, and the tree is then walked again.
class JsonWriter
{
public:
    JsonWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name; the next value written belongs to it.
    void key(QLatin1StringView name);
    void key(const QString &name);

    void value(const QString &text);
    void value(qint64 number);
    void value(bool flag);

    // The text written so far; the writer is empty afterwards.
    QByteArray take();

private:
    void separate();
    void reserve(qsizetype extra);
    void writeString(QStringView text);
    void put(char c) { m_buffer.data()[m_size++] = c; }

    QByteArray m_buffer;
    qsizetype m_size = 0;
    bool m_first = true;
    bool m_afterKey = false;
};
