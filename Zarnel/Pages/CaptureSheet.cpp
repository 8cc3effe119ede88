/*
 * Takes a typed or handed-over link, refuses what is not a plain web address, and has the library
 * store capture it while the sheet shows progress. submit() checks the text, locks the sheet
 * through setSubmitting() and starts the coroutine save(), which works on guarded pointers because
 * the sheet or the store may be gone when the capture ends. m_submitting is the shared state: it
 * blocks a second submit and decides whether the store's receipt is shown. A failure goes to the
 * error label and unlocks the sheet for another try; success closes it.
 */
#include "Pages/CaptureSheet.h"

#include "Library/LibraryStore.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"
#include "Views/Controls/WebURL.h"

#include <QEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The authority as typed: between "//" and the first "/", "?" or "#".
QStringView typedAuthority(QStringView text)
{
    const qsizetype start = text.indexOf(u"//"_s);
    if (start < 0)
        return {};
    QStringView rest = text.mid(start + 2);
    qsizetype end = rest.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return rest.first(end);
}

} // namespace

CaptureSheet::CaptureSheet(
    LibraryStore *store, std::optional<QString> shared, std::function<void()> onReceipt, QWidget *parent)
    : QDialog(parent), m_store(store), m_shared(std::move(shared)), m_onReceipt(std::move(onReceipt))
{
    setObjectName(u"capture-sheet"_s);
    setWindowTitle(u"收藏链接"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(430);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // The sheet follows its content's size hint, so it grows when the error label appears and
    // shrinks when it goes.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(u"收藏链接"_s, this);
    title->setFont(TextStyle::font(TextStyle::Title2, QFont::DemiBold));
    title->setAccessibleName(u"收藏链接"_s);
    AccessibleRole::set(title, QAccessible::Heading);
    column->addWidget(title);

    m_input = new QLineEdit(this);
    m_input->setObjectName(u"capture-url"_s);
    m_input->setPlaceholderText(u"粘贴链接"_s);
    m_input->setAccessibleName(u"文章或帖子链接"_s);
    // 430 less the two side margins of 24 is 382. The layout sizes the sheet from its content, so
    // this minimum keeps it from getting narrower.
    m_input->setMinimumWidth(430 - 48);
    column->addWidget(m_input);

    m_error = new QLabel(this);
    m_error->setObjectName(u"capture-error"_s);
    // The label can show the store's status message; as plain text, markup in it appears
    // literally.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(430 - 48);
    AccessibleRole::set(m_error, QAccessible::StatusBar);
    m_error->hide();
    column->addWidget(m_error);

    auto *row = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator: how far a capture has got is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    m_progress->hide();
    row->addWidget(m_progress);
    m_receipt = new QLabel(this);
    m_receipt->setObjectName(u"capture-receipt"_s);
    m_receipt->setTextFormat(Qt::PlainText);
    m_receipt->setFont(TextStyle::font(TextStyle::Caption));
    AccessibleRole::set(m_receipt, QAccessible::StatusBar);
    // A long receipt wraps in the room beside the buttons: the sheet's width is fixed, and the
    // fixed-size layout would otherwise take the receipt's one-line width as the sheet's.
    m_receipt->setWordWrap(true);
    m_receipt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_receipt->hide();
    row->addWidget(m_receipt, 1);
    // Takes the room while there is no receipt; none once there is one (it has no stretch).
    row->addStretch(0);
    m_cancel = new QPushButton(u"取消"_s, this);
    m_cancel->setObjectName(u"capture-cancel"_s);
    // Buttons in a QDialog are auto-default unless told otherwise, and would take over as the
    // default while focused. The save button stays the default.
    m_cancel->setAutoDefault(false);
    KeyActivation::install(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(m_cancel);
    m_submit = new QPushButton(u"保存到澜筑"_s, this);
    m_submit->setObjectName(u"capture-submit"_s);
    m_submit->setDefault(true);
    KeyActivation::install(m_submit);
    connect(m_submit, &QPushButton::clicked, this, &CaptureSheet::submit);
    row->addWidget(m_submit);
    column->addLayout(row);

    if (m_store)
        connect(m_store, &LibraryStore::captureReceiptChanged, this, &CaptureSheet::renderReceipt);
    recolour();
}

QString CaptureSheet::invalidLinkText()
{
    return u"请输入有效的 HTTP 或 HTTPS 链接。"_s;
}

QString CaptureSheet::notSavedText()
{
    return u"链接暂未保存，请重试。"_s;
}

std::optional<QString> CaptureSheet::acceptedLink(const QString &text)
{
    const QString trimmed = text.trimmed();
    const std::optional<QUrl> url = webURL(trimmed);
    if (!url)
        return std::nullopt;
    // QUrl reports no user name for "http://@host" or "http://:@host", though the "@" is there: the
    // authority is read as typed too, and any "@" in it counts as user information.
    if (!url->userInfo(QUrl::FullyEncoded).isEmpty() || url->authority(QUrl::FullyEncoded).contains(u'@')
        || typedAuthority(trimmed).contains(u'@'))
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

void CaptureSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising. Refilling the
    // field then would wipe what the user has typed.
    if (event->spontaneous())
        return;
    m_input->setText(m_shared.value_or(QString()));
    m_input->setFocus(Qt::OtherFocusReason);
}

void CaptureSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The new colours go to the two labels and not to the sheet, so setting them does not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void CaptureSheet::recolour()
{
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, SystemColors::red().resolve(this));
    m_error->setPalette(red);
    QPalette secondary = m_receipt->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondaryLabel().resolve(this));
    m_receipt->setPalette(secondary);
}

void CaptureSheet::submit()
{
    if (m_submitting)
        return;
    const std::optional<QString> link = acceptedLink(m_input->text());
    if (!link) {
        setFailure(invalidLinkText());
        return;
    }
    // Must come before save(): a QCoro task starts running at once, and a capture that ends
    // without waiting would unlock the sheet inside that call. Locking afterwards would leave it
    // locked.
    setSubmitting(true);
    setFailure(QString());
    save(QPointer<CaptureSheet>(this), m_store, m_onReceipt, *link);
}

QCoro::Task<> CaptureSheet::save(
    QPointer<CaptureSheet> sheet, QPointer<LibraryStore> store, std::function<void()> onReceipt, QString link)
{
    bool saved = false;
    bool libraryChanged = false;
    try {
        if (store) {
            // Remembered before the wait, to be compared with the store's epoch after it. Both
            // guarded pointers are tested again after the wait for the same reason: the world may
            // have changed meanwhile.
            const QUuid epoch = store->epoch();
            saved = co_await store->capture(link);
            // The store says nothing when the library changed while it waited; what its status
            // line holds then may be another library's.
            libraryChanged = !store || store->epoch() != epoch;
        }
    } catch (...) {
        // A capture that throws counts as not saved and takes the failure path below.
        saved = false;
    }
    if (saved) {
        // Called before the sheet is looked at, so a link saved after the sheet has gone is still
        // reported. The sheet is tested afterwards, which also covers a callback that destroys it.
        if (onReceipt)
            onReceipt();
        if (sheet) {
            sheet->setSubmitting(false);
            sheet->accept();
        }
        co_return;
    }
    if (!sheet)
        co_return;
    const QString status = store && !libraryChanged ? store->statusMessage() : QString();
    // Set before the sheet is unlocked, so a listener of submittingChanged(false) already finds
    // the reason in failure(). An empty status, a lost store or a changed library gives the
    // general text.
    sheet->setFailure(status.isEmpty() ? notSavedText() : status);
    sheet->setSubmitting(false);
}

void CaptureSheet::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    // Changed first, because renderReceipt() below reads it: the receipt is filled on locking and
    // emptied on unlocking.
    m_submitting = submitting;
    // Pressed by keyboard, the button greys out under the focus: the link field holds the keyboard
    // meanwhile, and the button has it again when the link was not saved.
    if (submitting)
        FocusHandoff::away(m_submit, this, m_input, true);
    m_submit->setEnabled(!submitting);
    m_progress->setVisible(submitting);
    m_receipt->setVisible(submitting);
    renderReceipt();
    emit submittingChanged(submitting);
}

void CaptureSheet::setFailure(const QString &failure)
{
    m_failure = failure;
    m_error->setText(failure);
    m_error->setVisible(!failure.isEmpty());
}

void CaptureSheet::renderReceipt()
{
    // Receipt changes also arrive while this sheet is saving nothing; the text then stays empty.
    m_receipt->setText(m_store && m_submitting ? m_store->captureReceipt() : QString());
}
