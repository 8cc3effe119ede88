/*
 * A dialog that edits a working copy of an article's folder, archive flag, note, highlights and
 * trash flag. The controls write straight into m_draft, so cancelling only has to close the
 * dialog, and saving hands m_draft and the current m_article to the store. The fixed controls are
 * made once; the highlight rows are made again after a removal, and the folder menu when the
 * store's articles change. While a save runs, m_saving holds back both closing and a second save.
 * Success accepts the dialog, and failure leaves it open with the draft intact.
 */
#include "Views/Article/PersonalEditor.h"

#include "Core/Cancellation.h"
#include "Core/UnicodeText.h"
#include "Core/UserFacingError.h"
#include "Library/CollectionFilter.h"
#include "Library/LibraryStore.h"
#include "Views/Theme/Appearance.h"
#include "Views/Controls/ButtonText.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Article/PlainTextDraft.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The feedback red of the error bar and of removing.
const ReadingColor &alertColour()
{
    static const ReadingColor value = ReadingPalette::color(0xC0392B, 0xFF8A80);
    return value;
}

QLabel *plainLabel(const QString &text, TextStyle::Style style, QWidget *parent)
{
    // Titles, quotes and error messages can hold text such as "<b>", which QLabel would detect as
    // rich text and render; the plain format shows it as it is.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(style));
    return label;
}

QPushButton *barButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(TextStyle::font(TextStyle::Body));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return in the folder
    // field would press one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    KeyActivation::install(button);
    return button;
}

// A note field that grows with its text instead of scrolling.
QTextEdit *growingField(const QString &title, QWidget *parent)
{
    auto *edit = new QTextEdit(parent);
    edit->setAcceptRichText(false);
    edit->setTabChangesFocus(true);
    edit->setPlaceholderText(title);
    edit->setAccessibleName(title);
    edit->setFont(TextStyle::font(TextStyle::Body));
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height follows the laid-out document, so wrapping at a new width counts as well as
    // typing. With a frame width of 1, a content height of 50.2 becomes 51 + 2 + 2 = 55; a single
    // short line stays at the minimum of 34.
    const auto fit = [edit] {
        const int content = int(std::ceil(edit->document()->size().height()));
        edit->setFixedHeight(std::max(34, content + 2 * edit->frameWidth() + 2));
    };
    QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    fit();
    return edit;
}

// What a highlight's own controls are called after: the start of its passage, so that a screen
// reader says which passage "添加批注" or "移除划线与批注" belongs to.
QString passageName(const QString &title, const QString &quote)
{
    // Counted in graphemes so that a combined character is not cut apart: a quote of 30 gives its
    // first 24 followed by an ellipsis, one of 24 or fewer is given whole.
    constexpr qsizetype shown = 24;
    const QString start = UnicodeText::graphemePrefix(quote, shown);
    return title + u"：“"_s + start + (UnicodeText::hasMoreGraphemesThan(quote, shown) ? u"…”"_s : u"”"_s);
}

// Widgets that a rebuild replaces leave their parent at once, so no search finds them any more;
// they are deleted once the event that may have come from one of them is over.
void discard(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// m_draft is built from m_article after the argument has been moved into it, so m_article must be
// declared before m_draft in the class. build() has to run before the calls below it, which fill
// or restyle the widgets it creates. A null store is accepted here: the dialog then has no article
// changes to follow.
PersonalEditor::PersonalEditor(Article article, LibraryStore *store, std::optional<Highlight> selection, QWidget *parent)
    : QDialog(parent)
    , m_scope(store)
    , m_article(std::move(article))
    , m_draft(workingCopy(m_article, selection))
{
    setObjectName(u"personal-editor"_s);
    setWindowTitle(u"整理与笔记"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(450, 520);
    build();
    if (store)
        connect(store, &LibraryStore::articlesChanged, this, &PersonalEditor::rebuildFolderMenu);
    connect(&Appearance::shared(), &Appearance::changed, this, &PersonalEditor::restyle);
    rebuildFolderMenu();
    rebuildHighlights();
    showSections();
    restyle();
}

PersonalEditor::~PersonalEditor() = default;

// A passage selected in the text joins the draft as its first highlight. If one with the same
// block, offset and quote is there already, that one is kept with its note and nothing is added.
// The addition lives only in the draft, so cancelling drops it again.
Personal PersonalEditor::workingCopy(const Article &article, const std::optional<Highlight> &selection)
{
    Personal draft = article.personal.value_or(Personal {});
    if (selection) {
        const bool known = std::any_of(draft.highlights.cbegin(), draft.highlights.cend(), [&](const Highlight &h) {
            return h.blockId == selection->blockId && h.offset == selection->offset && h.quote == selection->quote;
        });
        if (!known)
            draft.highlights.prepend(*selection);
    }
    return draft;
}

// Returns the outer box for the caller to place, and sets `content` to the layout of the card
// inside it, where the caller's controls go. build() passes the same variable each time, so a
// section must be filled, or its layout kept elsewhere, before the next call. An empty header
// leaves out the title.
QWidget *PersonalEditor::section(const QString &header, QWidget *parent, QVBoxLayout *&content)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        QLabel *title = plainLabel(header, TextStyle::Footnote, box);
        title->setProperty("tone", u"secondary"_s);
        title->setContentsMargins(12, 0, 0, 0);
        layout->addWidget(title);
    }
    auto *card = new QFrame(box);
    card->setObjectName(u"personal-card"_s);
    content = new QVBoxLayout(card);
    content->setContentsMargins(14, 12, 14, 12);
    content->setSpacing(10);
    layout->addWidget(card);
    return box;
}

// Runs once, from the constructor. Controls that make sense only for a ready article go into
// m_readySections, which showSections() can hide; the title and the trash switch sit directly in
// the form. The error bar is outside the scroll area, so it is in view however far the form is
// scrolled.
void PersonalEditor::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 10, 14, 10);
    m_cancel = barButton(u"personal-cancel"_s, u"取消"_s, bar);
    m_save = barButton(u"personal-save"_s, u"保存"_s, bar);
    QLabel *heading = plainLabel(u"整理与笔记"_s, TextStyle::Headline, bar);
    heading->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(m_cancel);
    barLayout->addWidget(heading, 1);
    barLayout->addWidget(m_save);
    root->addWidget(bar);
    connect(m_cancel, &QPushButton::clicked, this, &PersonalEditor::reject);
    connect(m_save, &QPushButton::clicked, this, &PersonalEditor::startSave);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"personal-form"_s);
    // The form takes the width of the viewport, so long titles and quotes wrap instead of needing
    // a sideways scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself from being a Tab stop; the controls inside it still take the
    // keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_form = new QWidget(scroll);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(20, 8, 20, 20);
    form->setSpacing(18);
    scroll->setWidget(m_form);
    root->addWidget(scroll, 1);

    QVBoxLayout *content = nullptr;
    form->addWidget(section(QString(), m_form, content));
    m_title = plainLabel(m_article.title, TextStyle::Headline, m_form);
    m_title->setObjectName(u"personal-title"_s);
    content->addWidget(m_title);

    m_readySections = new QWidget(m_form);
    auto *ready = new QVBoxLayout(m_readySections);
    ready->setContentsMargins(0, 0, 0, 0);
    ready->setSpacing(18);
    form->addWidget(m_readySections);

    ready->addWidget(section(u"收藏夹"_s, m_readySections, content));
    auto *row = new QHBoxLayout;
    // The starting text is set before textChanged is connected, so filling the field does not
    // count as an edit. The two checkboxes are set up in the same order.
    m_folder = new QLineEdit(m_draft.folder, m_readySections);
    m_folder->setObjectName(u"folder-name"_s);
    m_folder->setPlaceholderText(u"输入名称新建，留空移出"_s);
    // Named by its section's label; the hint stays what it is, a hint.
    m_folder->setAccessibleName(u"收藏夹"_s);
    m_folder->setAccessibleDescription(u"输入名称新建，留空移出"_s);
    m_folder->setFont(TextStyle::font(TextStyle::Body));
    m_folder->setMinimumHeight(30);
    // A push button with a menu: the style leaves room for its arrow beside the text (a tool
    // button's popup arrow is drawn over it).
    m_folderMenu = new QPushButton(u"选择"_s, m_readySections);
    m_folderMenu->setObjectName(u"folder-menu"_s);
    m_folderMenu->setFont(TextStyle::font(TextStyle::Body));
    m_folderMenu->setAutoDefault(false);
    m_folderMenu->setMenu(new QMenu(m_folderMenu));
    KeyActivation::install(m_folderMenu);
    row->addWidget(m_folder, 1);
    row->addWidget(m_folderMenu);
    content->addLayout(row);
    m_archived = new QCheckBox(u"归档"_s, m_readySections);
    m_archived->setObjectName(u"archive-toggle"_s);
    m_archived->setFont(TextStyle::font(TextStyle::Body));
    m_archived->setChecked(m_draft.archived);
    content->addWidget(m_archived);
    // Saved exactly as typed: no trimming, and an empty field means no folder.
    connect(m_folder, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft.folder = text; });
    connect(m_archived, &QCheckBox::toggled, this, [this](bool on) { m_draft.archived = on; });

    ready->addWidget(section(u"个人笔记"_s, m_readySections, content));
    m_note = new QPlainTextEdit(m_readySections);
    m_note->setObjectName(u"personal-note"_s);
    m_note->setAccessibleName(u"个人笔记"_s);
    m_note->setFont(TextStyle::font(TextStyle::Body));
    m_note->setTabChangesFocus(true);
    m_note->setMinimumHeight(88);
    m_note->setMaximumHeight(140);
    content->addWidget(m_note);
    auto *note = new PlainTextDraft(m_note->document(), m_draft.note);
    connect(note, &PlainTextDraft::changed, this, [this](const QString &text) { m_draft.note = text; });

    ready->addWidget(section(u"划线与批注"_s, m_readySections, content));
    // The card becomes the parent of the highlight rows and its layout receives them, so
    // rebuildHighlights() can empty and refill this card without touching the rest of the form.
    m_highlights = content->parentWidget();
    m_highlightRows = content;

    // This card stays outside m_readySections: trashing hides those sections, and a switch hidden
    // along with them could not be turned off again.
    form->addWidget(section(QString(), m_form, content));
    m_trashed = new QCheckBox(u"移入回收站"_s, m_form);
    m_trashed->setObjectName(u"trash-toggle"_s);
    m_trashed->setFont(TextStyle::font(TextStyle::Body));
    m_trashed->setChecked(m_draft.trashed);
    content->addWidget(m_trashed);
    QLabel *caption = plainLabel(u"关闭此选项并保存即可恢复。原文和笔记会保留。"_s, TextStyle::Caption, m_form);
    caption->setProperty("tone", u"secondary"_s);
    content->addWidget(caption);
    connect(m_trashed, &QCheckBox::toggled, this, [this](bool on) {
        m_draft.trashed = on;
        showSections();
    });
    form->addStretch(1);

    m_errorBar = new QFrame(this);
    m_errorBar->setObjectName(u"personal-error-bar"_s);
    auto *errorLayout = new QHBoxLayout(m_errorBar);
    errorLayout->setContentsMargins(16, 10, 16, 10);
    m_errorText = plainLabel(QString(), TextStyle::Body, m_errorBar);
    m_errorText->setObjectName(u"personal-error"_s);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorText);
    m_errorBar->hide();
    root->addWidget(m_errorBar);
}

// Writes the colours for the current appearance into one style sheet on the dialog, so a change
// between light and dark needs only another call. Rows made later are covered without one, because
// the rules match object names and the "tone" property, which are set as the widgets are created.
void PersonalEditor::restyle()
{
    const bool dark = Appearance::shared().isDark();
    const QColor panel = ReadingPalette::panel().resolve(dark);
    QColor translucent = panel;
    // The alpha survives only through the HexArgb form used below; the plain name() would give an
    // opaque bar.
    translucent.setAlphaF(0.92f);
    const QString red = alertColour().resolve(dark).name();
    setStyleSheet(u"QFrame#personal-card { background: %1; border-radius: 10px; }"
                  "QLabel[tone=\"secondary\"] { color: %2; }"
                  "QLabel#personal-error { color: %3; }"
                  "QFrame#personal-error-bar { background: %4; border-top: 1px solid %5; }"
                  "QFrame#personal-rule { background: %5; border: none; }"
                  "QPushButton[tone=\"destructive\"] { color: %3; }"_s.arg(panel.name(),
                      ReadingPalette::secondary().resolve(dark).name(), red, translucent.name(QColor::HexArgb),
                      ReadingPalette::rule().resolve(dark).name()));
}

// m_draft is left alone, and the personal data inside the new article is not read into it. A save
// started afterwards names the new copy, while one already running keeps the copy it was given.
void PersonalEditor::setArticle(Article article)
{
    m_article = std::move(article);
    m_title->setText(m_article.title);
    showSections();
}

// Must be called whenever one of its two inputs changes: the article's status through
// setArticle(), or the trash flag through its switch. An article that is not ready shows only its
// title and the trash card.
void PersonalEditor::showSections()
{
    // Trashing hides the sections but keeps their values in the working copy, saved unchanged.
    m_readySections->setVisible(m_article.status == ArticleStatus::Ready && !m_draft.trashed);
}

void PersonalEditor::rebuildFolderMenu()
{
    const QList<Article> none;
    const QList<QString> names = CollectionFilter::allFolders(m_scope.store() ? m_scope.store()->articles() : none);
    QMenu *menu = m_folderMenu->menu();
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // repeated calls do not pile up handlers.
    menu->clear();
    for (const QString &name : names) {
        QAction *action = menu->addAction(ButtonText::literal(name));
        // The action captures the folder name itself, not the text prepared for the menu, so the
        // field receives the exact name. Setting it fires textChanged, which carries the choice
        // into m_draft.
        connect(action, &QAction::triggered, this, [this, name] { m_folder->setText(name); });
    }
    m_folderMenu->setVisible(!names.isEmpty());
}

// Empties the card and makes one row for each highlight in m_draft. After a removal, focusRow is
// the index that was removed, and the row that takes over that place is offered the keyboard.
void PersonalEditor::rebuildHighlights(int focusRow)
{
    // The keyboard on a row that goes waits on the note above until the rows are made again.
    if (FocusHandoff::holds(m_highlights))
        FocusHandoff::give(m_note);
    // Rows are made again from the working copy after every removal, so each row edits the
    // highlight it shows and no row keeps an index that now names another one.
    while (QLayoutItem *item = m_highlightRows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            discard(widget);
        // takeAt() hands over ownership of the layout item. Deleting the item does not delete its
        // widget, which is why discard() deals with that separately.
        delete item;
    }

    // Removing the only highlight ends here, so a keyboard that was moved to the personal note
    // stays there.
    if (m_draft.highlights.isEmpty()) {
        QLabel *hint = plainLabel(u"在正文中选中一段文字后，点「划线与批注」。"_s, TextStyle::Body, m_highlights);
        hint->setObjectName(u"highlight-hint"_s);
        hint->setProperty("tone", u"secondary"_s);
        m_highlightRows->addWidget(hint);
        QWidget::setTabOrder(m_note, m_trashed);
        return;
    }

    // Rows are made after the trash switch below them: Tab follows the form from the note down
    // through the rows to the switch.
    QWidget *before = m_note;
    QWidget *focusTarget = nullptr;

    for (qsizetype index = 0; index < m_draft.highlights.size(); ++index) {
        const Highlight &highlight = m_draft.highlights[index];
        const QString suffix = QString::number(index);
        auto *row = new QWidget(m_highlights);
        row->setObjectName(u"highlight-row-"_s + suffix);
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);

        QLabel *quote = plainLabel(highlight.quote, TextStyle::Body, row);
        quote->setObjectName(u"highlight-quote-"_s + suffix);
        quote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(quote);

        QTextEdit *note = growingField(u"添加批注"_s, row);
        note->setObjectName(u"highlight-note-"_s + suffix);
        // Replaces the general name given by growingField(), which would sound the same on every
        // row.
        note->setAccessibleName(passageName(u"添加批注"_s, highlight.quote));
        layout->addWidget(note);
        auto *draft = new PlainTextDraft(note->document(), highlight.note);
        // Captures the index rather than the `highlight` reference, which a change to the list
        // could leave dangling. Rebuilding after each removal keeps the index matched to its row,
        // and the check stops one that lies past the end of the list.
        connect(draft, &PlainTextDraft::changed, this, [this, index](const QString &text) {
            if (index < m_draft.highlights.size())
                m_draft.highlights[index].note = text;
        });

        QPushButton *remove = barButton(u"highlight-remove-"_s + suffix, u"移除划线与批注"_s, row);
        remove->setAccessibleName(passageName(u"移除划线与批注"_s, highlight.quote));
        remove->setProperty("tone", u"destructive"_s);
        auto *removeRow = new QHBoxLayout;
        removeRow->addWidget(remove);
        removeRow->addStretch(1);
        layout->addLayout(removeRow);
        connect(remove, &QPushButton::clicked, this, [this, index] {
            if (index >= m_draft.highlights.size())
                return;
            m_draft.highlights.removeAt(index);
            // This discards the very button whose click is being handled, which works because
            // discard() puts off the deletion until later.
            rebuildHighlights(int(index));
        });
        // setTabOrder links two widgets at a time, so `before` moves along the chain. With two
        // rows the order is personal note, note 0, remove 0, note 1, remove 1, and after the loop
        // the trash switch.
        for (QWidget *stop : {static_cast<QWidget *>(note), static_cast<QWidget *>(remove)}) {
            QWidget::setTabOrder(before, stop);
            before = stop;
        }
        // With three highlights, removing index 1 focuses the new row 1, formerly the third.
        // Removing index 2 leaves no row 2, so the second half of the condition picks the last
        // one, row 1.
        if (index == focusRow || (!focusTarget && index + 1 == m_draft.highlights.size() && focusRow >= index))
            focusTarget = note;

        // A line goes above each row but the first, so none is left hanging below the last. It is
        // a layout item of its own and is cleared along with the rows.
        if (index > 0) {
            auto *rule = new QFrame(m_highlights);
            rule->setObjectName(u"personal-rule"_s);
            rule->setFixedHeight(1);
            m_highlightRows->addWidget(rule);
        }
        m_highlightRows->addWidget(row);
    }
    QWidget::setTabOrder(before, m_trashed);
    // After a removal the keyboard goes to the note of the row now in its place (the last row's
    // when it was the last).
    if (focusTarget && FocusHandoff::holds(m_note))
        FocusHandoff::give(focusTarget);
}

// Locks the dialog before a save and unlocks it afterwards. The error bar is not part of m_form,
// so an earlier message stays readable and selectable in the meantime.
void PersonalEditor::setSaving(bool saving)
{
    m_saving = saving;
    m_form->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    // Every control greys out while the copy is saved: the sheet itself keeps the keyboard, and
    // "保存" has it again when a failure leaves the sheet open.
    if (saving)
        FocusHandoff::away(m_save, this, nullptr, true);
    // On locking, this comes after the keyboard has been moved: Qt passes the focus on by itself
    // when the widget holding it is disabled.
    m_save->setEnabled(!saving);
}

void PersonalEditor::reject()
{
    // Escape and the window's close button also end up in reject(), so a disabled cancel button
    // alone would not keep the dialog open. Closing now would leave a failed save with nowhere to
    // show its message.
    if (m_saving)
        return;
    QDialog::reject();
}

void PersonalEditor::startSave()
{
    if (m_saving)
        return;
    setSaving(true);
    // Both arguments are copied, so a setArticle() call during the save does not alter what is
    // being written. The task is not awaited: a QCoro task starts at once and runs on after its
    // handle is dropped, and save() reports the outcome itself.
    save(m_draft, m_article);
}

// The dialog may be destroyed while the store is working. What is needed after the co_await
// therefore lives in the coroutine: the parameters, a copy of the scope, and `self`, which turns
// null with the dialog. No member may be used after the wait until `self` has been checked.
QCoro::Task<> PersonalEditor::save(Personal personal, Article article)
{
    QPointer<PersonalEditor> self(this);
    const LibraryGuard scope = m_scope;
    bool saved = false;
    QString failure;
    // Cancellation, thrown here too when the store is gone, is caught ahead of std::exception so
    // that it does not count as an error to show. It and exceptions of unknown type leave
    // `failure` empty, and the dialog just unlocks without a message.
    try {
        LibraryStore *store = scope.store();
        if (!store)
            throw Cancellation();
        co_await store->savePersonal(std::move(personal), std::move(article), scope.epoch());
        saved = true;
    } catch (const Cancellation &) {
    } catch (const std::exception &error) {
        failure = UserFacingError::textOf(error);
    } catch (...) {
    }
    if (!self)
        co_return;
    setSaving(false);
    if (saved) {
        // accept() emits finished, on which OrganizeButton reports that editing is over. With the
        // delete-on-close attribute it sets, the dialog is then on its way out, so nothing more is
        // done with it here.
        accept();
        co_return;
    }
    // An earlier message stays until a later failure replaces it.
    if (!failure.isEmpty()) {
        m_error = failure;
        m_errorText->setText(failure);
        m_errorBar->show();
    }
}
