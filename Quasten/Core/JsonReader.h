#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

// A strict pull reader of JSON text (RFC 8259) that hands values straight to the records. Going
// through QJsonDocument first would build a whole tree of the document and convert every text twice.
// Syntax errors throw DecodingError::NotJson; a value of another JSON type than the one asked for
// throws DecodingError::WrongType.
class JsonReader
{
public:
    explicit JsonReader(QByteArrayView document);
    // A value cut out of a larger document, read as it would be in place: `depth` arrays and
    // objects enclose it there, and they count against the nesting limit here too.
    JsonReader(QByteArrayView value, int depth);

    // Consumes a null and answers true, or answers false and consumes nothing.
    bool tryNull();
    QString readString();
    // An integral number within the signed 64-bit range, exact; "1.0e3" counts as 1000.
    qint64 readInteger();
    bool readBool();

    void beginObject();
    // Moves to the next member of the current object, false at its end. The member's value is next.
    bool nextMember();
    // The current member's name as UTF-8, valid until the next call to nextMember().
    QByteArrayView memberName() const { return m_name; }
    // Whether memberName() lies in the document itself (valid as long as the document), rather than
    // in a copy decoded from escapes.
    bool memberNameInDocument() const { return m_nameInDocument; }

    void beginArray();
    // Moves to the next element of the current array, false at its end.
    bool nextElement();

    // Skips one value of any type, checking its syntax.
    void skipValue();
    // The same, answering the value's text as it stands in the document.
    QByteArrayView rawValue();
    // Only white space may follow the document's value.
    void finish();

    // Refuses a member name that came before in the same object.
    [[noreturn]] static void duplicateMember(QByteArrayView name);

private:
    [[noreturn]] void syntaxError() const;
    [[noreturn]] void wrongType(const QString &expected) const;
    void skipSpace();
    char peek();
    void enter();
    // Steps over the separator before the next member or element; false at `close`.
    bool nextItem(char close);
    QByteArrayView scanNumber(bool &integral);
    // The value of a number with a fraction or exponent when it is an integer in 64 bits.
    static std::optional<qint64> exactInteger(QByteArrayView number);
    // The text whose opening quote is at m_p; past its closing quote afterwards.
    QString readStringBody();
    // The same, checking the text without keeping it.
    void skipStringBody();
    // The closing quote of the text whose body starts at m_p, and the UTF-16 length of the text.
    const char *scanText(qsizetype &units, bool &escaped) const;
    QString decodedText(const char *stop, qsizetype units);
    void readName();

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    bool m_first = true;
    QByteArrayView m_name;
    bool m_nameInDocument = true;
    QByteArray m_nameBuffer;

    // Short texts recur all through a library (kinds, states, block ids, the article's address in
    // every block): the last ones read are kept by their bytes in the document and handed out
    // again, shared, so that each repetition costs neither an allocation nor a copy.
    struct RecentText {
        const char *bytes = nullptr;
        qsizetype size = 0;
        QString text;
    };
    static constexpr qsizetype recentTexts = 256;
    static constexpr qsizetype shortText = 48;
    std::unique_ptr<RecentText[]> m_recent;
};

// The member names met so far in one object. A name given twice is refused: which of its values
// counts would be a guess, and another reader of the same document could guess otherwise.
//
// Names stay where they are in the document; only names spelt with escapes are copied. A few names
// are compared one by one; beyond them an index of the names' positions takes over, so an object of
// millions of members costs a few machine words for each and no allocation per name.
class JsonMemberNames
{
public:
    // Throws DecodingError when the reader's current member name came before.
    void add(const JsonReader &in);
    // False when the reader's current member name came before; it is remembered otherwise.
    bool insert(const JsonReader &in);

private:
    static constexpr qsizetype fewNames = 8;
    qsizetype find(QByteArrayView name, size_t hash) const;
    QByteArrayView keep(const JsonReader &in);
    void index(qsizetype name, size_t hash);
    void grow();

    QVarLengthArray<QByteArrayView, fewNames> m_names;
    // Open addressing over m_names: each slot holds a name's position plus one, 0 when free.
    std::vector<quint32> m_slots;
    // Names decoded from escapes, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> m_copies;
    qsizetype m_copyRoom = 0;
    char *m_copyEnd = nullptr;
};
