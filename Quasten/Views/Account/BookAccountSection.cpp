// The account panel on screen: what the model says drawn into the controls, the store followed, and
// the panel's own events. The controls are built in BookAccountSectionForm.cpp, the actions run in
// BookAccountSectionActions.cpp.
#include "Views/Account/BookAccountSection.h"

#include "Accounts/DesktopBrowserLauncher.h"
#include "Accounts/MicrosoftSheet.h"
#include "Shell/InstanceChannel.h"
#include "Core/Cancellation.h"
#include "Library/LibraryStore.h"
#include "Views/Account/AccountArtwork.h"
#include "Views/Theme/Appearance.h"
#include "Views/Account/MicrosoftButton.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QtMath>
#include <QHideEvent>
#include <QShowEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void setText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

BookAccountSection::BookAccountSection(LibraryStore *store, QString serviceAddress, bool standalone, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(std::move(serviceAddress), standalone)
{
    setObjectName(standalone ? u"account-sheet"_s : u"account-settings"_s);
    m_model.systemDark = Appearance::shared().isDark();
    connect(&Appearance::shared(), &Appearance::changed, this, [this](bool dark) {
        m_model.systemDark = dark;
        renderAppearance();
        render();
    });
    if (store) {
        connect(store, &LibraryStore::serviceURLChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::tokenChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::sessionExpiredChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::accountChanged, this, &BookAccountSection::syncStore);
        m_model.store = {store->serviceURL(), store->token(), store->sessionExpired(), store->account()};
        m_lastServiceURL = store->serviceURL();
        m_lastToken = store->token();
    }
    if (standalone)
        buildSheet();
    else
        buildSettings();
    renderAppearance();
    render();
}

BookAccountSection::~BookAccountSection()
{
    // Ends a waiting sign-in while every member still exists: its flow resumes now, not from a
    // child's destructor.
    if (m_appearTask)
        m_appearTask->cancel();
    cancelAuthorization();
}

void BookAccountSection::setBrowserServices(BrowserLauncher *launcher, InstanceChannel *channel)
{
    m_launcher = launcher;
    m_channel = channel;
}

void BookAccountSection::setServiceAddress(const QString &address)
{
    if (m_model.serviceAddress == address)
        return;
    m_model.serviceAddress = address;
    render();
}


void BookAccountSection::renderAppearance()
{
    const bool dark = m_model.effectiveDark();
    setPalette(Appearance::palette(dark));
    if (m_artwork)
        m_artwork->setDark(dark);
    if (m_column) {
        // The sheet's own look: borderless text buttons in the accent colour and rounded fields.
        // The Microsoft button paints itself and keeps its own style.
        const auto hex = [](const QColor &colour) { return colour.name(QColor::HexRgb); };
        const QColor accent = ReadingPalette::accent().resolve(dark);
        const QColor secondary = SystemColors::secondaryLabel().resolve(dark);
        const QColor rule = ReadingPalette::rule().resolve(dark);
        const QColor base = Appearance::palette(dark).color(QPalette::Base);
        m_column->setStyleSheet(
            u"QPushButton { border: none; background: transparent; padding: 4px 0px; text-align: left; color: %1; }"
            "QPushButton:disabled { color: %2; }"
            "QPushButton#account-delete:enabled { color: %5; }"
            "QPushButton:focus { text-decoration: underline; }"
            "QLineEdit { border: 1px solid %3; border-radius: 8px; padding: 6px 10px; background: %4; }"
            "QLineEdit:focus { border-color: %1; }"_s.arg(hex(accent), hex(secondary), hex(dark ? rule.lighter(130) : rule.darker(110)), hex(base),
                hex(SystemColors::red().resolve(dark))));
    }
    if (m_section) {
        // The settings form keeps the style's own buttons, with room around their titles and as tall
        // as the Microsoft button beside them; only the privacy line is a bare link, so that it
        // starts where the rows above it start.
        const auto hex = [](const QColor &colour) { return colour.name(QColor::HexRgb); };
        const QColor panel = ReadingPalette::panel().resolve(dark);
        const QColor rule = ReadingPalette::rule().resolve(dark);
        const QColor accent = ReadingPalette::accent().resolve(dark);
        m_section->setStyleSheet(
            u"QFrame#account-section { background: %1; border: 1px solid %2; border-radius: 8px; }"
            "QPushButton { padding: 0px 16px; min-height: %4px; }"
            "QPushButton#account-privacy { border: none; background: transparent; padding: 0px; min-height: 0px;"
            " text-align: left; color: %3; }"
            "QPushButton#account-privacy:focus { text-decoration: underline; }"_s.arg(hex(panel), hex(dark ? rule.lighter(120) : rule.darker(105)), hex(accent))
                .arg(m_microsoft->minimumHeight()));
    }
    update();
}

void BookAccountSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_rendering)
        render();
}

void BookAccountSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

void BookAccountSection::fitTitle()
{
    if (!m_title || m_title->width() <= 0)
        return;
    QFont font = m_title->font();
    const int largest = TextStyle::pixelSize(TextStyle::LargeTitle);
    const int smallest = qCeil(largest * 0.68);
    int size = largest;
    for (; size > smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(m_title->text()) <= m_title->width())
            break;
    }
    font.setPixelSize(size);
    if (font != m_title->font())
        m_title->setFont(font);
}

void BookAccountSection::paintEvent(QPaintEvent *)
{
    if (!m_model.standalone)
        return;
    QPainter painter(this);
    const bool dark = m_model.effectiveDark();
    painter.fillRect(rect(), dark ? QColor::fromRgbF(0.09f, 0.12f, 0.11f) : QColor::fromRgbF(0.985f, 0.98f, 0.96f));
}

void BookAccountSection::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    const BookAccountModel &m = m_model;
    const bool dark = m.effectiveDark();
    const QColor secondary = SystemColors::secondaryLabel().resolve(dark);
    const QColor red = SystemColors::red().resolve(dark);
    const auto tint = [&](QWidget *widget, const QColor &colour) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::ButtonText, colour);
        widget->setPalette(palette);
    };

    if (m.standalone) {
        m_title->setText(m.title());
        fitTitle();
        m_appearanceButton->setIcon(SymbolIcon::icon(m.effectiveDark() ? u"sun.max"_s : u"moon"_s, 20,
            ReadingPalette::ink().resolve(m.effectiveDark())));
        m_subtitle->setVisible(m.showsSubtitle());
        tint(m_subtitle, secondary);
        m_guestButton->setText(m.guestTitle());
        m_guestButton->setEnabled(m.guestEnabled());
        tint(m_guestButton, ReadingPalette::accent().resolve(this));
        m_help->setText(m.help);
        m_help->setVisible(!m.help.isEmpty());
        tint(m_help, secondary);
        const auto privacy = m.sheetPrivacyLink();
        m_privacyButton->setToolTip(privacy ? privacy->toString() : QString());
    }

    m_accountLine->setVisible(m.showsAccountLine());
    m_accountLine->setText(m.accountLineText());
    m_linkedRow->setVisible(m.showsMicrosoftLinked());
    m_linkedIcon->setPixmap(SymbolIcon::icon(u"checkmark.circle"_s, 16, ReadingPalette::accent().resolve(this)).pixmap(16, 16));
    m_expired->setVisible(m.showsExpiredNotice());
    m_settingsHint->setVisible(m.showsSettingsHint());
    tint(m_settingsHint, secondary);

    m_microsoft->setVisible(m.showsMicrosoftButton());
    m_microsoft->setText(m.microsoftTitle());
    m_microsoft->setEnabled(m.microsoftEnabled());
    m_browserCancel->setVisible(m.showsBrowserCancel());
    m_checking->setVisible(m.showsCheckingText());
    tint(m_checking, secondary);
    m_noticeRow->setVisible(m.showsProviderNotice());
    m_notice->setText(m.providerNotice);
    tint(m_notice, secondary);
    m_retry->setEnabled(m.retryEnabled());
    m_divider->setVisible(m.showsDivider());
    tint(m_divider, secondary);
    if (auto *word = m_divider->findChild<QLabel *>(u"account-divider-word"_s))
        tint(word, secondary);
    QColor rule = secondary;
    rule.setAlphaF(0.3f);
    for (auto *line : m_divider->findChildren<QFrame *>(u"account-divider-rule"_s)) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, rule);
        line->setPalette(palette);
    }

    m_unsaved->setVisible(m.showsUnsavedHint());
    m_emailMode->setVisible(m.showsEmailEntry());
    m_emailMode->setText(m.emailEntryTitle());
    m_emailMode->setIcon(SymbolIcon::icon(m.showEmail ? u"chevron.left"_s : u"envelope"_s, 16,
        m.standalone ? ReadingPalette::accent().resolve(this) : palette().color(QPalette::ButtonText)));
    m_emailMode->setEnabled(m.emailEntryEnabled());

    m_form->setVisible(m.showsEmailForm());
    setText(m_email, m.email);
    setText(m_password, m.password);
    setText(m_invite, m.invite);
    setText(m_code, m.mailCode);
    m_password->setPlaceholderText(m.passwordTitle());
    m_password->setAccessibleName(m.passwordTitle());
    m_invite->setVisible(m.showsInviteField());
    m_code->setVisible(m.showsCodeRow());
    m_sendCode->setVisible(m.showsCodeRow());
    m_sendCode->setEnabled(m.sendCodeEnabled());
    m_resetNote->setVisible(m.showsResetNote());
    m_delivery->setVisible(m.showsDelivery());
    m_delivery->setText(m.delivery);
    m_main->setText(m.mainTitle());
    m_main->setEnabled(m.mainEnabled());
    m_forgot->setVisible(m.showsForgot());
    m_forgot->setText(m.forgotTitle());
    m_forgot->setEnabled(m.forgotEnabled());
    m_register->setVisible(m.showsRegisterToggle());
    m_register->setText(m.registerTitle());
    m_register->setEnabled(m.registerToggleEnabled());

    m_viewAccount->setVisible(m.showsViewAccount());
    m_viewAccount->setEnabled(m.accountButtonsEnabled());
    m_logout->setVisible(m.showsLogout());
    m_logout->setEnabled(m.accountButtonsEnabled());
    m_smart->setVisible(m.showsSmartButton());
    m_smart->setText(m.smartTitle());
    m_smart->setEnabled(m.accountButtonsEnabled());
    m_delete->setVisible(m.showsDeleteButton());
    m_delete->setEnabled(m.accountButtonsEnabled());
    tint(m_delete, red);

    const auto footer = m.settingsPrivacyLine();
    m_footerText->setVisible(m.showsFooter() && !footer.text.isEmpty());
    m_footerText->setText(footer.text);
    tint(m_footerText, secondary);
    m_footerLink->setVisible(m.showsFooter() && footer.link.has_value());
    tint(m_footerLink, ReadingPalette::accent().resolve(this));

    m_progress->setVisible(m.showsProgress());
    m_message->setVisible(m.showsMessage());
    m_message->setText(m.message);
    tint(m_message, red);
    m_rendering = false;
}

void BookAccountSection::syncStore()
{
    if (!m_store)
        return;
    m_model.store = {m_store->serviceURL(), m_store->token(), m_store->sessionExpired(), m_store->account()};
    const bool addressChanged = m_store->serviceURL() != m_lastServiceURL;
    const bool keyChanged = addressChanged || m_store->token() != m_lastToken;
    m_lastServiceURL = m_store->serviceURL();
    m_lastToken = m_store->token();
    if (addressChanged)
        storeAddressChanged();
    if (keyChanged && isVisible())
        restartAppearTask();
    render();
}

void BookAccountSection::storeAddressChanged()
{
    cancelAuthorization();
    m_model.message.clear();
}

void BookAccountSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appearTask)
        restartAppearTask();
}

void BookAccountSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    cancelAuthorization();
    if (m_appearTask)
        m_appearTask->cancel();
    m_appearTask.reset();
}

void BookAccountSection::restartAppearTask()
{
    if (m_appearTask)
        m_appearTask->cancel();
    CancelToken cancel;
    m_appearTask = cancel;
    appearTask(cancel);
}

void BookAccountSection::ensure(const QPointer<BookAccountSection> &self, const CancelToken &cancel)
{
    if (!self || cancel.isCancelled())
        throw Cancellation();
}
