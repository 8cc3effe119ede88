#include "Pages/VorthSettings.h"

#include "Library/LibraryStore.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/Appearance.h"
#include "Views/Account/BookAccountSection.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QShowEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int inset = 14;

// The address without blanks and line breaks around it, then without slashes at either end.
QString trimmedAddress(const QString &text)
{
    QString address = text.trimmed();
    while (address.startsWith(u'/'))
        address.remove(0, 1);
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

// One box of the grouped form: a rounded panel with a thin border, painted for the appearance in
// effect. Painted rather than styled: a style sheet would pin its children's palettes, so they
// would no longer follow a change of appearance.
class SectionBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = ReadingColor::isDark(palette());
        const QColor rule = ReadingPalette::rule().resolve(dark);
        painter.setPen(QPen(dark ? rule.lighter(120) : rule.darker(105), 1));
        painter.setBrush(ReadingPalette::panel().resolve(dark));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

VorthSettings::VorthSettings(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(u"settings"_s);
    setWindowTitle(u"设置"_s);
    setFixedSize(windowWidth, windowHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"settings-scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto *form = new QWidget(scroll);
    form->setObjectName(u"settings-form"_s);
    // Room enough for the whole form in the fixed window at the default font: the account section
    // signed out or in, the service and the appearance, with nothing to scroll to.
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    m_account = new BookAccountSection(store, store ? store->serviceURL() : QString(), false, form);
    column->addWidget(m_account);

    // One section of the grouped form: its title close above a rounded box, as the account
    // section has it.
    const auto section = [&](const QString &title) {
        auto *group = new QVBoxLayout;
        group->setSpacing(6);
        auto *header = new QLabel(title, form);
        header->setTextFormat(Qt::PlainText);
        header->setFont(TextStyle::font(TextStyle::Headline));
        AccessibleRole::set(header, QAccessible::Heading);
        header->setContentsMargins(inset, 0, inset, 0);
        group->addWidget(header);
        auto *box = new SectionBox(form);
        box->setObjectName(u"settings-section"_s);
        group->addWidget(box);
        column->addLayout(group);
        auto *rows = new QFormLayout(box);
        rows->setContentsMargins(inset, inset, inset, inset);
        rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        return rows;
    };

    QFormLayout *service = section(u"书库服务"_s);
    m_address = new QLineEdit(form);
    m_address->setObjectName(u"settings-service-url"_s);
    m_address->setPlaceholderText(u"http://127.0.0.1:4178"_s);
    m_address->setAccessibleName(u"服务地址"_s);
    service->addRow(u"服务地址"_s, m_address);
    m_token = new QLineEdit(form);
    m_token->setObjectName(u"settings-token"_s);
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setAccessibleName(u"个人访问令牌"_s);
    service->addRow(u"个人访问令牌"_s, m_token);
    auto *row = new QHBoxLayout;
    m_feedbackLabel = new QLabel(form);
    m_feedbackLabel->setObjectName(u"settings-feedback"_s);
    m_feedbackLabel->setTextFormat(Qt::PlainText);
    m_feedbackLabel->setWordWrap(true);
    AccessibleRole::set(m_feedbackLabel, QAccessible::StatusBar);
    m_feedbackLabel->hide();
    row->addWidget(m_feedbackLabel, 1);
    row->addStretch(0);
    m_save = new QPushButton(u"保存设置"_s, form);
    m_save->setObjectName(u"settings-save"_s);
    m_save->setAutoDefault(false);
    KeyActivation::install(m_save);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    service->addRow(row);

    QFormLayout *look = section(u"外观"_s);
    m_appearance = new QComboBox(form);
    m_appearance->setObjectName(u"settings-appearance"_s);
    m_appearance->setAccessibleName(u"主题"_s);
    m_appearance->addItem(u"跟随系统"_s, QVariant::fromValue(Appearance::Mode::System));
    m_appearance->addItem(u"浅色"_s, QVariant::fromValue(Appearance::Mode::Light));
    m_appearance->addItem(u"深色"_s, QVariant::fromValue(Appearance::Mode::Dark));
    m_appearance->setCurrentIndex(m_appearance->findData(QVariant::fromValue(Appearance::shared().mode())));
    look->addRow(u"主题"_s, m_appearance);
    column->addStretch(1);
    scroll->setWidget(form);

    connect(m_save, &QPushButton::clicked, this, &VorthSettings::save);
    connect(m_address, &QLineEdit::returnPressed, this, &VorthSettings::save);
    connect(m_token, &QLineEdit::returnPressed, this, &VorthSettings::save);
    connect(m_address, &QLineEdit::textChanged, m_account, &BookAccountSection::setServiceAddress);
    connect(m_appearance, &QComboBox::activated, this, [this](int index) {
        Appearance::shared().setMode(m_appearance->itemData(index).value<Appearance::Mode>());
    });
    // The choice may also change elsewhere (the other window's instance of this form).
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        m_appearance->setCurrentIndex(m_appearance->findData(QVariant::fromValue(Appearance::shared().mode())));
    });
    if (m_store)
        connect(m_store, &LibraryStore::tokenChanged, this, &VorthSettings::storeTokenChanged);
    recolour();
}

QString VorthSettings::savedText()
{
    return u"设置已保存"_s;
}

void VorthSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || !m_store)
        return;
    m_address->setText(m_store->serviceURL());
    m_token->setText(m_store->token());
    setFeedback(QString(), m_failed);
}

void VorthSettings::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void VorthSettings::storeTokenChanged()
{
    m_token->setText(m_store->token());
    setFeedback(QString(), m_failed);
}

void VorthSettings::save()
{
    if (m_saving || !m_store)
        return;
    setSaving(true);
    run(QPointer<VorthSettings>(this), m_store, trimmedAddress(m_address->text()), m_token->text().trimmed());
}

QCoro::Task<> VorthSettings::run(
    QPointer<VorthSettings> settings, QPointer<LibraryStore> store, QString address, QString token)
{
    const QString tokenBefore = store->token();
    QString published;
    try {
        published = co_await store->configure(address, token);
    } catch (...) {
        // configure reports everything through its text; nothing else is expected here.
    }
    if (!settings)
        co_return;
    settings->setSaving(false);
    if (!store)
        co_return;
    // A save that changed the token has been answered by the token rule already, which cleared the
    // line, unless the switch then failed: a failure is always told. The judgement reads the text
    // configure published, not statusMessage, which a refresh may have set meanwhile.
    if (store->token() != tokenBefore && published.isEmpty())
        co_return;
    const bool failed = store->serviceURL() != address || !published.isEmpty();
    settings->setFeedback(failed ? published : savedText(), failed);
}

void VorthSettings::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    m_save->setEnabled(!saving);
    emit savingChanged(saving);
}

void VorthSettings::setFeedback(const QString &feedback, bool failed)
{
    m_feedback = feedback;
    const bool recoloured = m_failed != failed;
    m_failed = failed;
    m_feedbackLabel->setText(feedback);
    m_feedbackLabel->setVisible(!feedback.isEmpty());
    if (recoloured)
        recolour();
}

void VorthSettings::recolour()
{
    QPalette line = m_feedbackLabel->palette();
    line.setColor(QPalette::WindowText, (m_failed ? SystemColors::red() : SystemColors::secondaryLabel()).resolve(this));
    m_feedbackLabel->setPalette(line);
}
