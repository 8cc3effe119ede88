#include "Views/Article/PlainTextDraft.h"

#include <QTextDocument>

#include <algorithm>

namespace {

// QTextDocument's own marks for a new block: the paragraph separator, and the frame marks that
// insertText turns into one.
constexpr QChar blockSeparator = QChar::ParagraphSeparator;

bool endsBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// What an edit made in the document adds to the text: a line break typed (Return, Shift+Return)
// or pasted is a line feed; everything else stays as it came.
QString typed(QStringView raw)
{
    QString text = raw.toString();
    for (QChar &c : text) {
        if (c == blockSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

} // namespace

PlainTextDraft::PlainTextDraft(QTextDocument *document, QString text)
    : QObject(document)
    , m_document(document)
    , m_text(std::move(text))
{
    m_document->setPlainText(m_text);
    m_raw = m_document->toRawText();
    m_starts = startsOf(m_text, m_raw);
    if (m_starts.isEmpty()) {
        // A conversion of the document's that is not known here: the text as the document has it.
        m_text = typed(m_raw);
        m_starts = startsOf(m_text, m_raw);
    }
    connect(m_document, &QTextDocument::contentsChanged, this, &PlainTextDraft::follow);
}

QList<qsizetype> PlainTextDraft::startsOf(const QString &text, const QString &raw)
{
    QList<qsizetype> starts;
    starts.reserve(raw.size() + 1);
    qsizetype at = 0;
    for (const QChar c : raw) {
        if (at >= text.size())
            return {};
        starts.append(at);
        if (text[at] == c) {
            ++at;
        } else if (c == blockSeparator && endsBlock(text[at])) {
            at += text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
        } else {
            return {};
        }
    }
    if (at != text.size())
        return {};
    starts.append(at);
    return starts;
}

void PlainTextDraft::follow()
{
    const QString raw = m_document->toRawText();
    if (raw == m_raw)
        return;
    // The edit is what lies between the common beginning and the common end.
    const qsizetype shorter = std::min(raw.size(), m_raw.size());
    qsizetype prefix = 0;
    while (prefix < shorter && raw[prefix] == m_raw[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && raw[raw.size() - 1 - suffix] == m_raw[m_raw.size() - 1 - suffix])
        ++suffix;
    const qsizetype removedEnd = m_raw.size() - suffix;
    const qsizetype addedEnd = raw.size() - suffix;

    const qsizetype from = m_starts[prefix];
    const qsizetype to = m_starts[removedEnd];
    QList<qsizetype> starts;
    starts.reserve(raw.size() + 1);
    starts.append(m_starts.first(prefix));
    qsizetype at = from;
    for (qsizetype i = prefix; i < addedEnd; ++i) {
        starts.append(at);
        at += 1;
    }
    const QString added = typed(QStringView(raw).sliced(prefix, addedEnd - prefix));
    const qsizetype shift = added.size() - (to - from);
    for (qsizetype i = removedEnd; i < m_starts.size(); ++i)
        starts.append(m_starts[i] + shift);
    m_text.replace(from, to - from, added);
    m_raw = raw;
    m_starts = std::move(starts);
    Q_EMIT changed(m_text);
}
