#include "Views/Article/OrganizeButton.h"

#include "Library/LibraryStore.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/PersonalEditor.h"

using namespace Qt::StringLiterals;

namespace {
// Every row has one: the name says whose it is.
QString nameFor(const Article &article)
{
    return article.id.isEmpty() ? u"整理与笔记"_s : u"整理与笔记："_s + ArticlePresentation::displayTitle(article);
}
} // namespace

OrganizeButton::OrganizeButton(const Article &article, LibraryStore *store, QWidget *parent)
    : SymbolButton(u"ellipsis.circle"_s, parent)
    , m_article(article)
    , m_store(store)
{
    setAccessibleName(nameFor(article));
    setObjectName(u"organize-"_s + article.id);
    connect(this, &QAbstractButton::clicked, this, &OrganizeButton::openEditor);
}

void OrganizeButton::setArticle(const Article &article)
{
    m_article = article;
    setObjectName(u"organize-"_s + article.id);
    setAccessibleName(nameFor(article));
    // The open editor takes every newer copy of its article (the sections of a text now ready, a
    // new title, the version a save names); its working copy stays as the user left it.
    if (m_editor && m_editor->article().id == article.id)
        m_editor->setArticle(article);
}

void OrganizeButton::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    Q_EMIT editingChanged(editing);
}

void OrganizeButton::openEditor()
{
    if (m_editing || !m_store)
        return;
    // No passage is selected from a row: the editor opens on the article's own layer.
    auto *editor = new PersonalEditor(m_article, m_store, std::nullopt, window());
    m_editor = editor;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Sheets never run a nested event loop (exec), which would re-enter running tasks.
    editor->setWindowModality(Qt::WindowModal);
    connect(editor, &QDialog::finished, this, [this] { setEditing(false); });
    connect(editor, &QObject::destroyed, this, [this] { setEditing(false); });
    setEditing(true);
    editor->open();
}
