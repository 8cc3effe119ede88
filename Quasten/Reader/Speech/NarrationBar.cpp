/*
 * Builds a row of read-aloud controls and keeps it in step with one narrator and the
 * application-wide settings. Control runs in a circle: a click or menu choice goes to the narrator
 * or to NarrationSettings, and their change signals come back to render(), which derives the
 * labels, menu entries and notice anew from the current state. The narrator has to exist before
 * build(), which connects a button to it, and the controls before the first applyColours() and
 * render().
 */
#include "Reader/Speech/NarrationBar.h"

#include "Reader/Speech/NarrationSettings.h"
#include "Reader/Speech/Narrator.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int stackSpacing = 4;
constexpr int verticalPadding = 8;
constexpr int rowSpacing = 12;
constexpr int columnSpacing = 6;
constexpr int iconPixels = 13;

QFont controlFont()
{
    return TextStyle::font(TextStyle::Subheadline, QFont::Medium);
}

QWidget *group(QWidget *parent, QWidget *first, QWidget *second)
{
    auto *result = new QWidget(parent);
    auto *row = new QHBoxLayout(result);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    row->addWidget(first, 0, Qt::AlignVCenter);
    row->addWidget(second, 0, Qt::AlignVCenter);
    return result;
}

QComboBox *menu(QWidget *parent, const QString &name, const QString &title)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setAccessibleName(title);
    combo->setFont(controlFont());
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return combo;
}

QString speedLabel(double speed)
{
    // 'g' with the shortest precision drops needless zeros: 1.0 gives "1×" and 1.25 gives "1.25×",
    // with the locale's own decimal sign.
    return QLocale().toString(speed, 'g', QLocale::FloatingPointShortest) + u"×"_s;
}

} // namespace

NarrationBar::NarrationBar(const Article &article, QWidget *parent)
    : NarrationBar(article, nullptr, parent)
{
}

NarrationBar::NarrationBar(const Article &article, std::unique_ptr<SpeechBackend> backend, QWidget *parent)
    : QWidget(parent), m_article(article)
{
    setObjectName(u"narration-bar"_s);
    m_narrator = backend ? new Narrator(std::move(backend), this) : new Narrator(this);
    build();
    connect(m_narrator, &Narrator::playingChanged, this, &NarrationBar::render);
    connect(m_narrator, &Narrator::pausedChanged, this, &NarrationBar::render);
    connect(m_narrator, &Narrator::noticeChanged, this, &NarrationBar::render);
    NarrationSettings &settings = NarrationSettings::shared();
    connect(&settings, &NarrationSettings::maleChanged, this, &NarrationBar::settingsChanged);
    connect(&settings, &NarrationSettings::rateChanged, this, &NarrationBar::settingsChanged);
    // Set here rather than through setArticle(), which returns early when the value stays the
    // same: m_visible starts false, so an article without text would leave the new content
    // showing.
    m_visible = hasReadableText(m_article);
    m_content->setVisible(m_visible);
    applyColours();
    render();
}

NarrationBar::~NarrationBar()
{
    // Disconnected first, so that nothing stop() signals can reach render() on a bar being
    // destroyed. The narrator is a child of the bar and still exists here.
    m_narrator->disconnect(this);
    m_narrator->stop();
}

bool NarrationBar::hasReadableText(const Article &article)
{
    return std::any_of(article.blocks.cbegin(), article.blocks.cend(), [](const ArticleBlock &block) {
        return block.kind != "image"_L1 && !block.text.isEmpty();
    });
}

void NarrationBar::build()
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);

    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    stack->setSpacing(stackSpacing);

    m_toggle = new QPushButton(m_content);
    m_toggle->setObjectName(u"narration-toggle"_s);
    m_toggle->setFont(controlFont());
    m_toggle->setAutoDefault(false);
    KeyActivation::install(m_toggle);
    m_toggle->setIconSize(QSize(iconPixels, iconPixels));
    m_toggle->setCursor(Qt::PointingHandCursor);
    connect(m_toggle, &QPushButton::clicked, this, &NarrationBar::toggle);

    m_stop = new QPushButton(u"停止"_s, m_content);
    m_stop->setObjectName(u"narration-stop"_s);
    m_stop->setFont(controlFont());
    m_stop->setAutoDefault(false);
    KeyActivation::install(m_stop);
    connect(m_stop, &QPushButton::clicked, m_narrator, &Narrator::stop);

    m_voice = menu(m_content, u"narration-voice"_s, u"朗读声音"_s);
    m_voice->addItem(u"女声"_s, false);
    m_voice->addItem(u"男声"_s, true);
    // The signal comes from the user's choice, not from setCurrentIndex(), so render() can select
    // an entry without writing the setting back.
    connect(m_voice, &QComboBox::activated, this, [this](int index) {
        NarrationSettings::shared().setMale(m_voice->itemData(index).toBool());
    });

    m_speed = menu(m_content, u"narration-speed"_s, u"朗读速度"_s);
    for (const double speed : NarrationSettings::speeds())
        m_speed->addItem(speedLabel(speed), speed);
    connect(m_speed, &QComboBox::activated, this, [this](int index) {
        NarrationSettings::shared().setRate(m_speed->itemData(index).toDouble());
    });

    m_playback = group(m_content, m_toggle, m_stop);
    m_preferences = group(m_content, m_voice, m_speed);
    // Each box has a label that is not shown (the row has no room for it) but is the box's label
    // for assistive technology, which finds a label by its buddy among the box's siblings.
    for (QComboBox *box : {m_voice, m_speed}) {
        // The parent is m_preferences because group() has moved the boxes there through its
        // layout; under m_content the label would be no sibling of theirs.
        auto *label = new QLabel(box->accessibleName(), m_preferences);
        label->setObjectName(box->objectName() + u"-label"_s);
        label->setBuddy(box);
        label->hide();
    }
    auto *controls = new QWidget(m_content);
    m_controls = new QBoxLayout(QBoxLayout::LeftToRight, controls);
    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(rowSpacing);
    m_controls->addWidget(m_playback, 0, Qt::AlignCenter);
    m_controls->addWidget(m_preferences, 0, Qt::AlignCenter);
    stack->addWidget(controls, 0, Qt::AlignHCenter);

    m_notice = new QLabel(m_content);
    m_notice->setObjectName(u"narration-notice"_s);
    // The engine's own texts only, but a label renders rich text unless told otherwise.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignHCenter);
    m_notice->setFont(TextStyle::font(TextStyle::Caption));
    // Read out when the engine says something ("正在连接朗读服务…").
    AccessibleRole::set(m_notice, QAccessible::StatusBar);
    stack->addWidget(m_notice);
}

// While the old and the new article both have text, only the stored copy changes; the narrator
// gets the new one at the next toggle(). Going from text to pictures only stops reading and hides
// the content.
void NarrationBar::setArticle(const Article &article)
{
    m_article = article;
    const bool visible = hasReadableText(m_article);
    if (visible == m_visible)
        return;
    m_visible = visible;
    // The content going away is leaving the screen.
    if (!visible)
        m_narrator->stop();
    m_content->setVisible(visible);
    // Both the minimum size and the painted background depend on m_visible, so the layout and the
    // screen each need telling.
    updateGeometry();
    update();
}

void NarrationBar::render()
{
    const bool playing = m_narrator->playing();
    const bool paused = m_narrator->paused();
    m_toggle->setText(playing ? u"暂停"_s : paused ? u"继续"_s : u"朗读"_s);
    m_toggle->setIcon(SymbolIcon::icon(playing ? u"pause.fill"_s : u"play.fill"_s, iconPixels,
                                       ReadingPalette::paper().resolve(this)));
    // "停止" going with the keyboard on it (reading ended) hands it to "朗读".
    if (!playing && !paused)
        FocusHandoff::away(m_stop, this, m_toggle);
    // Hidden only after the hand-off above, because Qt itself moves the focus off a widget that
    // gets hidden.
    m_stop->setVisible(playing || paused);

    const NarrationSettings &settings = NarrationSettings::shared();
    // findData() looks for the item's data, not its text: true selects the second voice, and a
    // rate of 1.5 the fourth speed, index 3.
    m_voice->setCurrentIndex(m_voice->findData(settings.male()));
    // A stored speed the menu does not offer is still used; the menu then shows none.
    m_speed->setCurrentIndex(m_speed->findData(settings.rate()));

    // Shown before its text comes, so that the text is read as news of a line on screen.
    if (!m_narrator->notice().isEmpty())
        m_notice->show();
    m_notice->setText(m_narrator->notice());
    m_notice->setVisible(!m_narrator->notice().isEmpty());
    // Comes last, since a new toggle text and the stop button coming or going change the width the
    // playback group asks for.
    arrange();
}

// Also runs when the choice was made elsewhere, as the settings are shared, so the menus follow
// it. A bar without readable text leaves its narrator alone; toggle() passes both values afresh
// anyway.
void NarrationBar::settingsChanged()
{
    render();
    if (!m_visible)
        return;
    const NarrationSettings &settings = NarrationSettings::shared();
    m_narrator->configure(settings.male(), settings.rate());
}

void NarrationBar::toggle()
{
    const NarrationSettings &settings = NarrationSettings::shared();
    m_narrator->toggle(m_article, settings.male(), settings.rate());
}

void NarrationBar::applyColours()
{
    const QColor accent = ReadingPalette::accent().resolve(this);
    const QColor paper = ReadingPalette::paper().resolve(this);
    // The sheet holds fixed colour values, so it has to be built again when the palette changes.
    // The focus border takes its room from the padding: 2 + 3 = 5 and 2 + 10 = 12 pixels, so the
    // button keeps its size when focused.
    m_toggle->setStyleSheet(
        u"QPushButton { background-color: %1; color: %2; border: none; border-radius: 7px; padding: 5px 12px; }"
        u"QPushButton:hover { background-color: %3; }"
        u"QPushButton:pressed { background-color: %4; }"
        u"QPushButton:focus { border: 2px solid %5; padding: 3px 10px; }"_s.arg(
            accent.name(), paper.name(), accent.lighter(108).name(), accent.darker(115).name(),
            accent.darker(140).name()));
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::WindowText, ReadingPalette::secondary().resolve(this));
    m_notice->setPalette(palette);
    m_toggle->setIcon(SymbolIcon::icon(m_narrator->playing() ? u"pause.fill"_s : u"play.fill"_s, iconPixels, paper));
}

void NarrationBar::arrange()
{
    // One row at its ideal width when the bar is wide enough, else the playback group above the
    // menus.
    const int row = m_playback->sizeHint().width() + rowSpacing + m_preferences->sizeHint().width();
    // With hints of 150 and 200 the row needs 150 + 12 + 200 = 362 pixels: a bar 362 wide keeps
    // one row, one of 361 stacks the groups.
    const bool fits = row <= width();
    const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Every resize comes through here, and the updateGeometry() below can cause another. The
    // choice rests on widths alone, so the new height cannot flip it back, and the second pass
    // ends here.
    if (m_controls->direction() == direction)
        return;
    m_controls->setDirection(direction);
    m_controls->setSpacing(fits ? rowSpacing : columnSpacing);
    updateGeometry();
}

QSize NarrationBar::minimumSizeHint() const
{
    if (!m_visible)
        return {0, 0};
    // The wider group alone sets the minimum: hints of 150 and 200 give 200, not the row's 362.
    // With the row's width as minimum the bar could never become narrow enough for arrange() to
    // stack it.
    const int column = std::max(m_playback->sizeHint().width(), m_preferences->sizeHint().width());
    return {column, QWidget::minimumSizeHint().height()};
}

void NarrationBar::paintEvent(QPaintEvent *)
{
    // Without readable text only the content is hidden, not the bar itself, so the background has
    // to be left out here.
    if (!m_visible)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ReadingPalette::panel().resolve(this));
}

void NarrationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void NarrationBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets spontaneously; reading goes on behind it.
    if (!event->spontaneous())
        m_narrator->stop();
}

void NarrationBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyColours() restyles child widgets only, so handling the event does not raise another
    // palette change on the bar.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
}
