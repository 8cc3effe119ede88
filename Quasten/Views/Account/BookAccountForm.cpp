// How the account panel is built and drawn: the settings form and the sheet around the same
// controls, each control named for the tests and styled from TextStyle, and render() drawing the
// model into them.
#include "Views/Account/BookAccountForm.h"

#include "Views/Account/AccountArtwork.h"
#include "Views/Account/BookAccountModel.h"
#include "Views/Account/MicrosoftButton.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

// The settings form's inner margin, which its section title keeps too.
constexpr int settingsInset = 14;

// Builds a label owned by `parent`. The plain format matters because some labels show text from
// the model, such as the account line and the feedback: markup in it is shown as typed instead of
// being interpreted. Labels that must stay on one line, such as the divider's word, pass false for
// `wrap`.
QLabel *plainLabel(QWidget *parent, TextStyle::Style style, bool wrap = true)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setFont(TextStyle::font(style));
    return label;
}

// Builds a push button owned by `parent`. An empty `name` leaves the objectName unset, as for the
// sheet's help and privacy buttons. A caller that wants another weight than the style's sets the
// font again on the result, as the e-mail entry and the submit button do.
QPushButton *button(QWidget *parent, const QString &name, const QString &text, TextStyle::Style style = TextStyle::Body)
{
    auto *result = new QPushButton(text, parent);
    if (!name.isEmpty())
        result->setObjectName(name);
    // Return in a field must submit nothing, also when the panel sits in a dialog.
    result->setAutoDefault(false);
    result->setDefault(false);
    KeyActivation::install(result);
    result->setFont(TextStyle::font(style));
    return result;
}

// Builds a one-line input that has no label beside it, so `title` serves twice: as the
// placeholder, which disappears once something is typed, and as the accessible name, which stays.
// Whoever changes one later must change the other, as render() does for the password. `secret`
// masks the typed characters.
QLineEdit *field(QWidget *parent, const QString &name, const QString &title, bool secret)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(title);
    edit->setAccessibleName(title);
    edit->setFont(TextStyle::font(TextStyle::Body));
    edit->setMinimumHeight(30);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Writes only when the text differs. QLineEdit::setText() moves the cursor to the end and drops
// the selection and the undo history, so an unconditional write from render() would disturb a user
// who is editing in the middle of a field.
void setText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Builds one of the two frames and leaves the members of the other null. `standalone` must keep
// its value from here on, because render() reaches for the sheet's widgets on the strength of it
// alone. Nothing is drawn yet: texts, visibility and colours that depend on the model come with
// the first renderAppearance() and render().
BookAccountForm::BookAccountForm(const BookAccountModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    if (model.standalone)
        buildSheet();
    else
        buildSettings();
}

void BookAccountForm::buildSettings()
{
    // One section of the grouped settings form: its title above a rounded box, inset so that it
    // lines up with the rows inside the box.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto *header = plainLabel(this, TextStyle::Headline, false);
    header->setObjectName(u"account-section-title"_s);
    header->setText(u"澜筑账号"_s);
    AccessibleRole::set(header, QAccessible::Heading);
    header->setContentsMargins(settingsInset, 0, settingsInset, 0);
    outer->addWidget(header);
    m_section = new QFrame(this);
    m_section->setObjectName(u"account-section"_s);
    auto *inner = new QVBoxLayout(m_section);
    inner->setContentsMargins(settingsInset, settingsInset, settingsInset, settingsInset);
    inner->addWidget(buildControls());
    // Fields with the same breathing room around their text as the buttons have.
    for (auto *edit : m_section->findChildren<QLineEdit *>()) {
        // The search goes through all descendants of the section, so it finds the fields only
        // because buildControls() has already been added above. The height here replaces the 30
        // pixels that field() gave.
        edit->setTextMargins(6, 0, 6, 0);
        edit->setMinimumHeight(34);
    }
    // Push buttons as every dialog of the program has them, in body text: the smaller texts of the
    // sheet's bare text buttons ("重试" beside its notice) would make them smaller than the rest.
    for (auto *push : m_section->findChildren<QPushButton *>()) {
        // Only the size is evened out. Passing the old weight on keeps the submit button DemiBold
        // and the e-mail entry Medium, while "重试" grows from Footnote to Body. The privacy link is
        // left out and stays a Footnote text.
        if (push != m_footerLink)
            push->setFont(TextStyle::font(TextStyle::Body, QFont::Weight(push->font().weight())));
    }
    outer->addWidget(m_section);
    outer->addStretch(1);
}

// Builds the picture on the left and a scroll area of fixed size on the right, whose column holds
// the title, the shared controls, the guest button and the footer. The stretches at the top and
// bottom of the column centre its content while it is short; once it outgrows the 560 pixels the
// page scrolls vertically. The background filling is switched off from layer to layer so that the
// paper drawn in paintEvent() shows through.
void BookAccountForm::buildSheet()
{
    setAutoFillBackground(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_artwork = new AccountArtwork(this);
    m_artwork->setAccessibleName(QString());
    row->addWidget(m_artwork, 0, Qt::AlignVCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedSize(420, 560);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Without this the scroll area itself could take the focus, one more stop among the controls
    // for a user moving with the Tab key.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the width of the viewport, so long labels wrap. This has to go together with
    // the switched-off horizontal bar: content wider than the viewport would have no bar to reach
    // it by.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(m_scroll, 0, Qt::AlignVCenter);

    // The page has no parent until setWidget() below hands it to the scroll area, which then owns
    // it. Its layout is filled before that call, as QScrollArea requires for the content to be
    // sized and shown properly.
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    page->setMinimumHeight(560);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    m_column = column;
    column->setObjectName(u"account-column"_s);
    // 368 pixels for the controls plus a margin of 26 on each side make 420, the width of the
    // scroll area. A change to the margins or to that width has to be carried through all three
    // places.
    column->setMaximumWidth(368 + 2 * 26);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);
    layout->addStretch(1);

    auto *heading = new QHBoxLayout;
    m_title = new QLabel(column);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyle::bookTitle(TextStyle::pixelSize(TextStyle::LargeTitle), QFont::DemiBold));
    // Together with the stretch of 1 this gives the title the width that the 40-pixel button
    // leaves in the row. fitTitle() measures the text against that width.
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    AccessibleRole::set(m_title, QAccessible::Heading);
    heading->addWidget(m_title, 1);
    m_appearanceButton = new QToolButton(column);
    m_appearanceButton->setObjectName(u"account-appearance"_s);
    m_appearanceButton->setAccessibleName(u"切换深浅色"_s);
    m_appearanceButton->setToolTip(u"切换深浅色"_s);
    m_appearanceButton->setFixedSize(40, 40);
    m_appearanceButton->setIconSize(QSize(20, 20));
    m_appearanceButton->setAutoRaise(true);
    KeyActivation::install(m_appearanceButton);
    // The click is only reported. The icon changes when the model has been changed and render()
    // has run again.
    connect(m_appearanceButton, &QToolButton::clicked, this, &BookAccountForm::appearanceToggled);
    heading->addWidget(m_appearanceButton, 0, Qt::AlignVCenter);
    layout->addLayout(heading);

    m_subtitle = plainLabel(column, TextStyle::Callout);
    m_subtitle->setText(u"在所有设备上同步收藏、笔记和阅读进度。"_s);
    layout->addWidget(m_subtitle);

    layout->addWidget(buildControls());

    m_guestButton = button(column, u"guest-library"_s, QString());
    connect(m_guestButton, &QPushButton::clicked, this, &BookAccountForm::guestLibraryRequested);
    layout->addWidget(m_guestButton, 0, Qt::AlignLeft);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(24);
    m_helpButton = button(column, QString(), u"登录帮助"_s, TextStyle::Footnote);
    connect(m_helpButton, &QPushButton::clicked, this, &BookAccountForm::helpRequested);
    m_privacyButton = button(column, QString(), u"隐私说明"_s, TextStyle::Footnote);
    connect(m_privacyButton, &QPushButton::clicked, this, &BookAccountForm::sheetPrivacyRequested);
    footer->addWidget(m_helpButton);
    footer->addWidget(m_privacyButton);
    footer->addStretch(1);
    layout->addLayout(footer);

    m_help = plainLabel(column, TextStyle::Footnote);
    layout->addWidget(m_help);
    layout->addStretch(1);

    centre->addWidget(column, 1);
    m_scroll->setWidget(page);
    // QScrollArea fills the widget it scrolls with the window colour; the column lies on the
    // sheet's own paper, like the picture beside it.
    page->setAutoFillBackground(false);
}

// Creates the controls of all states at once, for both frames; render() later decides which of
// them are seen, so no control is created or destroyed when the state changes. The model is read
// here only for `standalone`, which sets the spacing, the look of the Microsoft button and the
// arrangement of the signed-in buttons. The box starts as a child of the form and moves to the
// frame whose layout the caller adds it to. The order of the addWidget() calls is the order on
// screen.
QWidget *BookAccountForm::buildControls()
{
    auto *box = new QWidget(this);
    box->setObjectName(u"account-controls"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_model.standalone ? 10 : 8);

    // 1a: the account line.
    m_accountLine = plainLabel(box, TextStyle::Headline);
    layout->addWidget(m_accountLine);
    // A widget of its own around the row, not a bare layout, lets render() hide the icon and the
    // text with one call. The notice row and the divider are wrapped for the same reason.
    m_linkedRow = new QWidget(box);
    auto *linked = new QHBoxLayout(m_linkedRow);
    linked->setContentsMargins(0, 0, 0, 0);
    linked->setSpacing(6);
    m_linkedIcon = new QLabel(m_linkedRow);
    m_linkedIcon->setFixedSize(16, 16);
    auto *linkedText = plainLabel(m_linkedRow, TextStyle::Callout, false);
    linkedText->setText(u"已关联 Microsoft 账号"_s);
    linked->addWidget(m_linkedIcon);
    linked->addWidget(linkedText);
    linked->addStretch(1);
    layout->addWidget(m_linkedRow);

    // 1b: signed out.
    m_expired = plainLabel(box, TextStyle::Callout);
    m_expired->setText(u"设备会话已过期，请重新登录。"_s);
    layout->addWidget(m_expired);
    m_settingsHint = plainLabel(box, TextStyle::Callout);
    m_settingsHint->setText(u"已有书库请先用原来的方式登录，再关联其他账号。"_s);
    layout->addWidget(m_settingsHint);

    // 2: Microsoft.
    m_microsoft = new MicrosoftButton(box);
    m_microsoft->setObjectName(u"microsoft-account-sign-in"_s);
    m_microsoft->setProminent(m_model.standalone);
    connect(m_microsoft, &QAbstractButton::clicked, this, &BookAccountForm::microsoftRequested);
    layout->addWidget(m_microsoft);
    m_browserCancel = button(box, u"microsoft-account-cancel"_s, u"取消浏览器登录"_s, TextStyle::Callout);
    m_browserCancel->setToolTip(u"浏览器中的登录完成前可随时取消"_s);
    connect(m_browserCancel, &QPushButton::clicked, this, &BookAccountForm::browserCancelRequested);
    layout->addWidget(m_browserCancel, 0, Qt::AlignLeft);
    m_checking = plainLabel(box, TextStyle::Footnote);
    m_checking->setText(u"正在检查登录方式…"_s);
    layout->addWidget(m_checking);
    m_noticeRow = new QWidget(box);
    auto *notice = new QHBoxLayout(m_noticeRow);
    notice->setContentsMargins(0, 0, 0, 0);
    m_notice = plainLabel(m_noticeRow, TextStyle::Footnote);
    m_retry = button(m_noticeRow, u"account-options-retry"_s, u"重试"_s, TextStyle::Footnote);
    connect(m_retry, &QPushButton::clicked, this, &BookAccountForm::retryRequested);
    notice->addWidget(m_notice, 1);
    notice->addWidget(m_retry, 0);
    layout->addWidget(m_noticeRow);
    m_divider = new QWidget(box);
    auto *divider = new QHBoxLayout(m_divider);
    divider->setContentsMargins(0, 4, 0, 4);
    divider->setSpacing(16);
    // Two passes lay out rule, word, rule: the word is added after the first rule only. The equal
    // stretch of the two rules keeps the word in the middle.
    for (int i = 0; i < 2; ++i) {
        auto *rule = new QFrame(m_divider);
        rule->setObjectName(u"account-divider-rule"_s);
        rule->setFixedHeight(1);
        // The frame has no shape set and so draws no line of its own. What is seen is its filled
        // background, one pixel high, in the Window colour that render() puts into its palette.
        rule->setAutoFillBackground(true);
        divider->addWidget(rule, 1);
        if (i == 0) {
            auto *word = plainLabel(m_divider, TextStyle::Footnote, false);
            word->setText(u"或"_s);
            word->setObjectName(u"account-divider-word"_s);
            divider->addWidget(word);
        }
    }
    layout->addWidget(m_divider);

    // 3: address not saved.
    m_unsaved = plainLabel(box, TextStyle::Footnote);
    m_unsaved->setText(u"请先保存服务地址。"_s);
    layout->addWidget(m_unsaved);

    // 4a: e-mail.
    m_emailMode = button(box, u"account-email-mode"_s, QString());
    m_emailMode->setFont(TextStyle::font(TextStyle::Body, QFont::Medium));
    connect(m_emailMode, &QPushButton::clicked, this, &BookAccountForm::emailModeToggled);
    layout->addWidget(m_emailMode, 0, Qt::AlignLeft);

    m_form = new QWidget(box);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_email = field(m_form, u"account-email"_s, u"邮箱"_s, false);
    m_password = field(m_form, u"account-password"_s, u"密码"_s, true);
    m_invite = field(m_form, u"account-invite"_s, u"邀请码"_s, true);
    m_code = field(m_form, u"account-code"_s, u"6 位邮件验证码"_s, false);
    // textEdited is sent only for changes made by the user, not for setText(). With textChanged
    // each value that render() writes into a field would come back as an edit and go through the
    // model once more.
    connect(m_email, &QLineEdit::textEdited, this, &BookAccountForm::emailEdited);
    connect(m_password, &QLineEdit::textEdited, this, &BookAccountForm::passwordEdited);
    connect(m_invite, &QLineEdit::textEdited, this, &BookAccountForm::inviteEdited);
    connect(m_code, &QLineEdit::textEdited, this, &BookAccountForm::codeEdited);
    form->addWidget(m_email);
    form->addWidget(m_password);
    form->addWidget(m_invite);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(m_code, 1);
    // The button stands in a layout inside the form widget, not in a row widget, so it has to be
    // shown and hidden in step with the code field.
    m_sendCode = button(m_form, u"account-send-code"_s, u"发送验证码"_s);
    connect(m_sendCode, &QPushButton::clicked, this, &BookAccountForm::sendCodeRequested);
    codeRow->addWidget(m_sendCode);
    form->addLayout(codeRow);
    m_resetNote = plainLabel(m_form, TextStyle::Footnote);
    m_resetNote->setText(u"仅适用于邮箱密码账号。重置后所有设备需重新登录。"_s);
    form->addWidget(m_resetNote);
    m_delivery = plainLabel(m_form, TextStyle::Footnote);
    form->addWidget(m_delivery);
    m_main = button(m_form, u"account-submit"_s, QString());
    m_main->setObjectName(QString());
    m_main->setFont(TextStyle::font(TextStyle::Body, QFont::DemiBold));
    m_main->setMinimumHeight(34);
    connect(m_main, &QPushButton::clicked, this, &BookAccountForm::submitRequested);
    form->addWidget(m_main);
    m_forgot = button(m_form, u"account-forgot"_s, QString(), TextStyle::Callout);
    connect(m_forgot, &QPushButton::clicked, this, &BookAccountForm::forgotToggled);
    form->addWidget(m_forgot, 0, Qt::AlignLeft);
    layout->addWidget(m_form);

    m_register = button(box, u"account-register"_s, QString(), TextStyle::Callout);
    connect(m_register, &QPushButton::clicked, this, &BookAccountForm::registrationToggled);
    layout->addWidget(m_register, 0, Qt::AlignLeft);

    // 4b, 5, 6: signed in. The sheet lists them one under another; the settings form, whose whole
    // form must fit its fixed window, puts them side by side.
    QBoxLayout *actions = layout;
    if (!m_model.standalone) {
        actions = new QHBoxLayout;
        actions->setSpacing(8);
        layout->addLayout(actions);
    }
    m_viewAccount = button(box, u"account-load"_s, u"查看澜筑账号"_s);
    connect(m_viewAccount, &QPushButton::clicked, this, &BookAccountForm::viewAccountRequested);
    actions->addWidget(m_viewAccount, 0, Qt::AlignLeft);
    m_logout = button(box, u"apple-account-logout"_s, u"退出此设备"_s);
    connect(m_logout, &QPushButton::clicked, this, &BookAccountForm::logoutRequested);
    actions->addWidget(m_logout, 0, Qt::AlignLeft);
    m_smart = button(box, u"account-model"_s, QString());
    connect(m_smart, &QPushButton::clicked, this, &BookAccountForm::smartRequested);
    actions->addWidget(m_smart, 0, Qt::AlignLeft);
    m_delete = button(box, u"account-delete"_s, u"删除账号"_s);
    connect(m_delete, &QPushButton::clicked, this, &BookAccountForm::deleteRequested);
    actions->addWidget(m_delete, 0, Qt::AlignLeft);
    // Only the settings form's own row needs the stretch, to keep its buttons together at the
    // left. In the sheet `actions` is the column itself, where a stretch would claim spare height
    // between the buttons and the footer text.
    if (actions != layout)
        actions->addStretch(1);

    // 7: settings footer.
    m_footerText = plainLabel(box, TextStyle::Footnote);
    layout->addWidget(m_footerText);
    m_footerLink = button(box, u"account-privacy"_s, u"隐私与数据"_s, TextStyle::Footnote);
    m_footerLink->setFlat(true);
    connect(m_footerLink, &QPushButton::clicked, this, &BookAccountForm::settingsPrivacyRequested);
    layout->addWidget(m_footerLink, 0, Qt::AlignLeft);

    // 8, 9: progress and feedback.
    m_progress = new QProgressBar(box);
    // An empty range makes QProgressBar show a moving busy bar instead of a share done. No value
    // is ever set on it; render() only shows or hides it.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(96, 4);
    layout->addWidget(m_progress);
    m_message = plainLabel(box, TextStyle::Callout);
    m_message->setObjectName(u"apple-account-feedback"_s);
    // Lets the user select the feedback with the mouse and copy it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    return box;
}

// Applies the style sheets first and the palette after them. The palette loop at the end reaches
// every descendant and so wipes the tints that render() gave; setting a child's palette sends no
// PaletteChange to the form, so render() does not follow by itself and has to be called
// afterwards.
void BookAccountForm::renderAppearance()
{
    // The palette is the section's, which the form takes from it.
    const bool dark = m_model.effectiveDark();
    // The null checks choose the frame: the artwork and the column exist only in the sheet, the
    // section only in the settings form.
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
        // %1 is the accent, %2 the text of disabled buttons, %3 the field border, %4 the field
        // background and %5 the red. The rule for the delete button needs its `:enabled`: a
        // selector with an objectName outranks the plain `:disabled` rule, so without it the
        // button would stay red while it cannot be pressed. The border is moved away from the
        // paper in both looks, lighter in the dark one and darker in the light one.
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
        // The settings form keeps the program's own push buttons, as every dialog of it has them;
        // only the privacy line is a bare link, so that it starts where the rows above it start.
        const auto hex = [](const QColor &colour) { return colour.name(QColor::HexRgb); };
        const QColor panel = ReadingPalette::panel().resolve(dark);
        const QColor rule = ReadingPalette::rule().resolve(dark);
        const QColor accent = ReadingPalette::accent().resolve(dark);
        // The box is addressed by its objectName because QLabel is a QFrame too: a plain `QFrame`
        // rule would draw a border and a background around each label and divider rule inside the
        // section. Renaming the frame or the privacy button in the builders silently drops these
        // rules.
        m_section->setStyleSheet(
            u"QFrame#account-section { background: %1; border: 1px solid %2; border-radius: 8px; }"
            "QPushButton#account-privacy { border: none; background: transparent; padding: 0px; min-height: 0px;"
            " text-align: left; color: %3; }"
            "QPushButton#account-privacy:focus { text-decoration: underline; }"_s.arg(hex(panel),
                hex(dark ? rule.lighter(120) : rule.darker(105)), hex(accent)));
    }
    // A style sheet pins the palette each widget under it had when it was polished, and setting the
    // sheet again polishes them with that old palette once more: without this a text the sheet
    // gives no colour of its own (the heading, the fields) keeps the colour of the appearance
    // before, dark on dark or light on light. render() tints the rest afterwards. The palette is
    // given whole: one taken from a widget resolves nothing and would change nothing.
    const QPalette panel = Appearance::palette(dark);
    for (QWidget *child : findChildren<QWidget *>())
        child->setPalette(panel);
    // The sheet's paper is painted from the model's look and not from the palette, so a change of
    // look has to ask for the repaint itself.
    update();
}

// The tints are colours resolved for one look and stored in the widgets, so a new palette on the
// form has to be followed by a new render(). The flag keeps a change that arrives during render()
// from starting another pass. The style sheets are not renewed here; that takes
// renderAppearance().
void BookAccountForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_rendering)
        render();
}

// The title's size depends on its width, so it is fitted again at each new size. In the settings
// form, which has no title label, the call returns at once.
void BookAccountForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

// Starts from the full size each time, not from the current one, so the title grows back when it
// gets shorter or has more room. Were the large size 30, the limit would be 30 × 0.68 = 20.4,
// rounded up to 21: the loop measures 30 down to 22 and takes the first that fits, and if none
// does, it ends at 21 without measuring, even if the text is still too wide.
void BookAccountForm::fitTitle()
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
    // Setting a font makes the layout run again, which can bring another resize and another call
    // here; an unchanged font is therefore not set.
    if (font != m_title->font())
        m_title->setFont(font);
}

// The sheet fills itself with its own paper, which follows the model's look even where the user's
// choice differs from the system's. The settings form draws nothing and lies on whatever is behind
// it.
void BookAccountForm::paintEvent(QPaintEvent *)
{
    if (!m_model.standalone)
        return;
    QPainter painter(this);
    const bool dark = m_model.effectiveDark();
    painter.fillRect(rect(), dark ? QColor::fromRgbF(0.09f, 0.12f, 0.11f) : QColor::fromRgbF(0.985f, 0.98f, 0.96f));
}

// Copies the model into the controls and never the other way round, so the model has to be changed
// first and render() called after it. What is shown, worded or enabled is asked of the model; a
// new rule belongs there and not here. A call made while another is running is dropped, not
// queued.
void BookAccountForm::render()
{
    if (m_rendering)
        return;
    // Cleared only on the last line: a return added in between would leave it set, and each later
    // render() would do nothing.
    m_rendering = true;
    const BookAccountModel &m = m_model;
    const bool dark = m.effectiveDark();
    const QColor secondary = SystemColors::secondaryLabel().resolve(dark);
    const QColor red = SystemColors::red().resolve(dark);
    // Sets both text roles, so that one helper serves labels, which draw with WindowText, and
    // buttons, which draw with ButtonText. The other roles keep what the widget's palette holds.
    const auto tint = [&](QWidget *widget, const QColor &colour) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::ButtonText, colour);
        widget->setPalette(palette);
    };

    if (m.standalone) {
        m_title->setText(m.title());
        // A new title at an unchanged width brings no resize event, so the fit has to be asked for
        // here, after the text is set.
        fitTitle();
        // The icon shows the look a click leads to: the sun while the sheet is dark, the moon
        // while it is light.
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
        // The tooltip shows where the link leads. Without a link it is emptied, so that an earlier
        // address does not linger; the button itself remains.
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
    // The divider's rules take the secondary text colour at 30 per cent opacity. It goes into the
    // Window role, which their filled background is painted with.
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
    // In the sheet the entry is a bare text in the accent colour and its icon matches that; in the
    // settings form it is an ordinary push button, so the icon takes the button's text colour.
    m_emailMode->setIcon(SymbolIcon::icon(m.showEmail ? u"chevron.left"_s : u"envelope"_s, 16,
        m.standalone ? ReadingPalette::accent().resolve(this) : palette().color(QPalette::ButtonText)));
    m_emailMode->setEnabled(m.emailEntryEnabled());

    m_form->setVisible(m.showsEmailForm());
    // Fields are written even while hidden. This is how a password or code that the model has
    // cleared also disappears from its field, instead of turning up again when the field is next
    // shown.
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

    // The line is either a text or a link, never both. If the service is not a legacy one and its
    // address gives no link, the text is empty as well, and both controls stay hidden.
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
