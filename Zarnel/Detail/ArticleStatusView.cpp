#include "Detail/ArticleStatusView.h"

#include "Detail/ColorTint.h"
#include "Detail/SymbolLabel.h"
#include "Library/LibraryStore.h"
#include "Views/Article/ArticleRetry.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Controls/WebURL.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
QLabel *plainLabel(const QFont &font, const QString &id)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setObjectName(id);
    return label;
}
} // namespace

ArticleStatusView::ArticleStatusView(const Article &article, LibraryStore *store, QWidget *parent)
    : DetailPage(parent)
    , m_article(article)
    , m_store(store)
    , m_retryCall(new ArticleRetry(store, this))
{
    setObjectName(u"article-status"_s);
    QVBoxLayout *column = nullptr;
    QWidget *content = makeContent(&column);

    m_heading = plainLabel(TextStyle::bookTitle(37, QFont::DemiBold), u"capture-state"_s);
    AccessibleRole::set(m_heading, QAccessible::Heading);
    column->addWidget(m_heading);
    m_title = plainLabel(TextStyle::font(TextStyle::Headline), u"capture-title"_s);
    column->addWidget(m_title);

    // The one rich-text label: its text is escaped and its address is the checked web address.
    m_link = new QLabel;
    m_link->setObjectName(u"capture-link"_s);
    m_link->setTextFormat(Qt::RichText);
    m_link->setWordWrap(true);
    m_link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_link->setOpenExternalLinks(true);
    // A link named by its address; its tool tip, the same address marked up to show as written, is
    // no description to read out.
    AccessibleRole::set(m_link, QAccessible::Link);
    column->addWidget(m_link);

    m_failure = plainLabel(TextStyle::font(TextStyle::Body), u"capture-failure"_s);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ColorTint::apply(m_failure, SystemColors::secondaryLabel());
    column->addWidget(m_failure);

    m_retry = new QPushButton(u"重试"_s);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setAccessibleName(u"重试"_s);
    m_retry->setAutoDefault(false);
    KeyActivation::install(m_retry);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_retryCall->start(m_article.id); });
    connect(m_retryCall, &ArticleRetry::retryingChanged, this, [this](bool retrying) {
        // Pressed by keyboard, the button greys out under the focus: the keyboard waits in the
        // page and comes back when the button does.
        if (retrying)
            FocusHandoff::away(m_retry, this, nullptr, true);
        m_retry->setEnabled(!retrying);
        Q_EMIT retryingChanged(retrying);
    });
    column->addWidget(m_retry, 0, Qt::AlignLeading);

    m_read = new QPushButton(u"阅读正文"_s);
    m_read->setObjectName(u"read-ready"_s);
    m_read->setAccessibleName(u"阅读正文"_s);
    m_read->setAutoDefault(false);
    KeyActivation::install(m_read);
    connect(m_read, &QPushButton::clicked, this, [this] {
        // The owner replaces this page when it hears of it: the signal carries a copy.
        const Article article = m_article;
        Q_EMIT openRequested(article);
    });
    column->addWidget(m_read, 0, Qt::AlignLeading);

    m_waiting = new SymbolLabel(u"clock"_s, u"链接已保存，服务正在获取正文。"_s, TextStyle::font(TextStyle::Body),
        SystemColors::secondaryLabel());
    m_waiting->setObjectName(u"capture-waiting"_s);
    column->addWidget(m_waiting);

    m_message = plainLabel(TextStyle::font(TextStyle::Callout), u"capture-message"_s);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AccessibleRole::set(m_message, QAccessible::StatusBar);
    ColorTint::apply(m_message, SystemColors::secondaryLabel());
    column->addWidget(m_message);

    setContent(content);
    if (m_store)
        connect(m_store, &LibraryStore::statusMessageChanged, this, &ArticleStatusView::render);
    render();
}

QString ArticleStatusView::heading(const ArticleStatus &status)
{
    if (status == ArticleStatus::Failed)
        return u"无法获取正文，已保留链接"_s;
    if (status == ArticleStatus::Ready)
        return u"正文已保存"_s;
    return u"待获取正文"_s;
}

void ArticleStatusView::setArticle(const Article &article)
{
    if (m_article == article)
        return;
    m_article = article;
    render();
}

void ArticleStatusView::changeEvent(QEvent *event)
{
    DetailPage::changeEvent(event);
    // Qt 6.4 colours a rich-text link from the palette when the text is parsed, and QLabel parses
    // again only for another text: after a switch to the dark appearance the link kept the light
    // one's colour, nearly invisible on dark paper.
    if (event->type() == QEvent::PaletteChange && m_link) {
        m_link->clear();
        renderLink();
    }
}

void ArticleStatusView::renderLink()
{
    const std::optional<QUrl> address = webURL(m_article.sourceURL);
    if (address) {
        m_link->setText(u"<a href=\"%1\">%2</a>"_s.arg(
            address->toString(QUrl::FullyEncoded).toHtmlEscaped(), m_article.sourceURL.toHtmlEscaped()));
        m_link->setToolTip(Qt::convertFromPlainText(m_article.sourceURL));
    } else {
        m_link->clear();
    }
    m_link->setVisible(address.has_value());
}

void ArticleStatusView::render()
{
    const ArticleStatus &status = m_article.status;
    const bool failed = status == ArticleStatus::Failed;
    const bool ready = status == ArticleStatus::Ready;

    m_heading->setText(heading(status));
    m_title->setText(ArticlePresentation::displayTitle(m_article));

    renderLink();

    m_failure->setText(m_article.failure);
    // What comes is shown before what goes, so that a control going with the keyboard on it hands
    // it to the page's action now shown ("阅读正文" once the text is there).
    const QList<std::pair<QWidget *, bool>> shown {{m_failure, failed && !m_article.failure.isEmpty()},
        {m_retry, failed}, {m_read, ready}, {m_waiting, !failed && !ready}};
    for (const auto &[widget, visible] : shown) {
        if (visible)
            widget->show();
    }
    m_retry->setEnabled(!m_retryCall->isRetrying());
    QWidget *action = ready ? m_read : failed && m_retry->isEnabled() ? m_retry : nullptr;
    for (const auto &[widget, visible] : shown) {
        if (!visible) {
            FocusHandoff::away(widget, this, action);
            widget->hide();
        }
    }

    const QString message = m_store ? m_store->statusMessage() : QString();
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

bool ArticleStatusView::isRetrying() const
{
    return m_retryCall->isRetrying();
}
