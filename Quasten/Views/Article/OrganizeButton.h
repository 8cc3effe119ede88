#pragma once

#include "Library/Article.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Controls/SymbolButton.h"

#include <QDialog>
#include <QPointer>

class LibraryStore;

// Opens the notes-and-highlights editor for an article. The editor is a window-modal dialog of the
// window, not of the button: rows are rebuilt and removed under an open editor, and the user's draft
// must not go with them. Owners hand the button newer copies of the article through setArticle,
// which passes them on to the open editor.
class OrganizeButton : public SymbolButton
{
    Q_OBJECT

public:
    OrganizeButton(const Article &article, LibraryStore *store, QWidget *parent = nullptr);

    const Article &article() const { return m_article; }
    void setArticle(const Article &article);
    // The editor opened here is shown; false again once it finished, however it was closed.
    bool isEditing() const { return m_editing; }
    // The open editor; null while none is shown.
    PersonalEditor *editor() const { return m_editor; }

Q_SIGNALS:
    void editingChanged(bool editing);

private:
    void openEditor();
    void setEditing(bool editing);

    Article m_article;
    QPointer<LibraryStore> m_store;
    QPointer<PersonalEditor> m_editor;
    bool m_editing = false;
};
