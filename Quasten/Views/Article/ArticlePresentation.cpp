#include "Views/Article/ArticlePresentation.h"

#include "Core/UnicodeText.h"

#include <QStringList>
#include <QUrl>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString separator = u" · "_s;

QString joined(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(separator);
}

// Where `text` writes its host, port and user information left out; empty when it writes none.
UnicodeText::Range writtenHostRange(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || !text.mid(colon + 1).startsWith(u"//"))
        return {};
    qsizetype start = colon + 3;
    qsizetype end = text.size();
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            end = i;
            break;
        }
    }
    const qsizetype at = text.first(end).lastIndexOf(u'@');
    if (at >= start)
        start = at + 1;
    if (start < end && text[start] == u'[') {
        const qsizetype close = text.first(end).indexOf(u']', start);
        return close < 0 ? UnicodeText::Range {} : UnicodeText::Range {start + 1, close - start - 1};
    }
    const qsizetype port = text.first(end).indexOf(u':', start);
    return {start, (port < 0 ? end : port) - start};
}

// The host as `text` writes it.
QString writtenHost(QStringView text)
{
    const UnicodeText::Range range = writtenHostRange(text);
    return text.sliced(range.start, range.length).toString();
}

// `text` with a percent-encoded host written as it spells: a browser reads "exa%6Dple.com" as
// "example.com", while QUrl's strict parser refuses the encoded form. A host that decodes to a
// character that would end it or change the address's parts ("exa%2Fmple.com") stays encoded, so
// that the address still does not parse.
QString withDecodedHost(const QString &text)
{
    const UnicodeText::Range range = writtenHostRange(text);
    const QStringView host = QStringView(text).sliced(range.start, range.length);
    if (!host.contains(u'%'))
        return text;
    const QString decoded = QUrl::fromPercentEncoding(host.toUtf8());
    for (const QChar c : decoded) {
        if (c.isSpace() || c.category() == QChar::Other_Control || u"/?#@:[]%\\"_s.contains(c))
            return text;
    }
    return QString(text).replace(range.start, range.length, decoded);
}

// `count` ASCII digits at `at` as a number; -1 when they are not all digits.
int digits(QStringView text, qsizetype at, int count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Qt::ISODate also takes dates without a time or a zone; the service writes exactly these forms.
std::optional<QDateTime> parseCaptureDate(QStringView text)
{
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;

    qsizetype position = 19;
    int milliseconds = 0;
    if (position < text.size() && text[position] == u'.') {
        const qsizetype start = ++position;
        while (position < text.size() && text[position] >= u'0' && text[position] <= u'9')
            ++position;
        if (position == start)
            return std::nullopt;
        // Finer fractions than a millisecond are cut off; QDateTime holds no more.
        for (qsizetype i = start; i < start + 3; ++i)
            milliseconds = milliseconds * 10 + (i < position ? text[i].unicode() - u'0' : 0);
    }

    int offsetSeconds = 0;
    if (position + 1 == text.size() && text[position] == u'Z') {
        offsetSeconds = 0;
    } else if (position + 5 == text.size() && (text[position] == u'+' || text[position] == u'-')) {
        const int offsetHours = digits(text, position + 1, 2);
        const int offsetMinutes = digits(text, position + 3, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[position] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

// ICU's relative formatter with named days ("昨天") and wide units; building one loads locale data,
// so it is made once. Its const formatting is safe from any thread.
const icu::RelativeDateTimeFormatter *relativeFormatter()
{
    static const std::unique_ptr<icu::RelativeDateTimeFormatter> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale("zh_Hans"), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return formatter.get();
}

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone, const QDateTime &at)
{
    if (zone.isValid()) {
        const QByteArray id = zone.id();
        std::unique_ptr<icu::TimeZone> named(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
        if (named && *named != icu::TimeZone::getUnknown())
            return named;
    }
    // A zone ICU does not know by name (Qt's "UTC+08:00" forms): its offset at that moment.
    const int offset = zone.isValid() ? zone.offsetFromUtc(at) : 0;
    return std::make_unique<icu::SimpleTimeZone>(offset * 1000, icu::UnicodeString(u"local"));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

namespace ArticlePresentation {

QString sourceHost(const Article &article)
{
    const QString source = withDecodedHost(article.sourceURL);
    const QUrl url(source, QUrl::StrictMode);
    if (!url.isValid())
        return article.sourceURL;
    const QString host = url.host(QUrl::EncodeUnicode);
    if (host.isEmpty())
        return article.sourceURL;
    // QUrl shows a domain in Unicode only under the top-level domains on its list and punycode
    // ("xn--") under every other one: the host is shown as the link writes it instead, in Unicode
    // when written in Unicode and in punycode when written so.
    const QString written = writtenHost(source).toLower();
    if (!written.isEmpty() && QString::fromLatin1(QUrl::toAce(written)) == host)
        return written;
    // Written in a form QUrl rewrites (an IP address in another notation): its reading. IPv6
    // addresses are no domain names and have no Unicode form.
    const QString decoded = QUrl::fromAce(host.toLatin1(), QUrl::IgnoreIDNWhitelist);
    return decoded.isEmpty() ? host : decoded;
}

QString displayTitle(const Article &article)
{
    return article.title.isEmpty() ? sourceHost(article) : article.title;
}

QString byline(const Article &article)
{
    return joined({article.author, sourceHost(article)});
}

QString shortSource(const Article &article)
{
    QString shortTitle = displayTitle(article);
    if (UnicodeText::hasMoreGraphemesThan(shortTitle, 18))
        shortTitle = UnicodeText::graphemePrefix(shortTitle, 15) + u'…' + UnicodeText::graphemeSuffix(shortTitle, 2);
    return joined({article.author, shortTitle});
}

std::optional<QDateTime> captureDate(const Article &article)
{
    return parseCaptureDate(article.createdAt);
}

std::optional<QString> captureTime(const Article &article)
{
    return captureTime(article, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
}

std::optional<QString> captureTime(const Article &article, const QDateTime &now, const QTimeZone &zone)
{
    const std::optional<QDateTime> date = captureDate(article);
    const icu::RelativeDateTimeFormatter *formatter = relativeFormatter();
    if (!date || !formatter)
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icuZone(zone, now).release(), icu::Locale("zh_Hans"), status);
    calendar.setTime(UDate(date->toMSecsSinceEpoch()), status);
    const UDate target = UDate(now.toMSecsSinceEpoch());
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        // Each difference moves the calendar on by that much, so the next field counts the rest.
        const int32_t difference = calendar.fieldDifference(target, step.field, status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (difference != 0) {
            // The date lies `difference` units before now: a negative offset reads "…前".
            value = -double(difference);
            unit = step.unit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter->format(value, unit, text, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(text);
}

QString statusLabel(const Article &article)
{
    if (article.status != ArticleStatus::Ready)
        return article.status == ArticleStatus::Failed ? u"仅保留链接 · 获取失败"_s : u"待获取正文"_s;
    QString label;
    if (article.knowledgeStatus == "pending"_L1 || article.knowledgeStatus == "processing"_L1)
        label = u"正在整理知识"_s;
    else if (article.knowledgeStatus == "failed"_L1)
        label = u"知识整理失败"_s;
    else if (article.knowledgeStatus == "extractive"_L1)
        label = u"原文摘录"_s;
    else
        return byline(article);
    return joined({label, byline(article)});
}

std::optional<qsizetype> resumeIndex(const Article &article, const std::optional<ReadingProgress> &progress)
{
    if (!progress || progress->articleId != article.id || progress->versionId != article.versionId)
        return std::nullopt;
    const auto found = std::find_if(article.blocks.cbegin(), article.blocks.cend(),
        [&](const ArticleBlock &block) { return block.id == progress->blockId; });
    if (found == article.blocks.cend())
        return std::nullopt;
    return found - article.blocks.cbegin();
}

QString resumeLabel(const Article &article, const std::optional<ReadingProgress> &progress)
{
    const std::optional<qsizetype> index = resumeIndex(article, progress);
    if (!index)
        return byline(article);
    return u"读到第 "_s + QString::number(*index + 1) + u" 段"_s;
}

double fractionRead(const Article &article, const std::optional<ReadingProgress> &progress)
{
    const std::optional<qsizetype> index = resumeIndex(article, progress);
    if (!index)
        return 0;
    const qsizetype length = UnicodeText::scalarCount(UnicodeText::nfc(article.blocks[*index].text));
    const double within = std::min(double(std::max<qint64>(progress->offset, 0)) / double(std::max<qsizetype>(length, 1)), 1.0);
    return (double(*index) + within) / double(article.blocks.size());
}

QList<QUrl> localArtwork(const Article &article)
{
    QList<QUrl> result;
    const auto consider = [&result](const QString &text) {
        if (text.isEmpty())
            return;
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == "file"_L1)
            result.append(url);
    };
    consider(article.coverURL);
    for (const ArticleBlock &block : article.blocks) {
        if (block.kind == "image"_L1)
            consider(block.assetURL);
    }
    return result;
}

} // namespace ArticlePresentation
