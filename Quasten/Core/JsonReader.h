#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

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
    // The current member's name as it stands between its quotes in the document, escapes and all;
    // valid as long as the document.
    QByteArrayView memberNameAsWritten() const { return m_nameWritten; }
    bool memberNameEscaped() const { return m_nameEscaped; }
    // The name that `written` (as memberNameAsWritten() gave it) spells, as UTF-8.
    static QByteArray decodedName(QByteArrayView written);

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
    QByteArrayView m_nameWritten;
    bool m_nameEscaped = false;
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
