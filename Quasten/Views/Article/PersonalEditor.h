#pragma once

#include "Library/Article.h"
#include "Library/LibraryGuard.h"
#include "Library/Highlight.h"
#include "Library/Personal.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <optional>

class LibraryStore;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The sheet in which the user organises one article: folder, archive mark, note, highlights with
// their notes, and the trash mark. It edits a working copy and hands the whole copy to the store
// in one save; nothing reaches the store before "保存". Opened window-modal with open().
class PersonalEditor : public QDialog
{
    Q_OBJECT

public:
    // `selection`, when given, becomes a new highlight at the front of the working copy.
    PersonalEditor(Article article, LibraryStore *store, std::optional<Highlight> selection, QWidget *parent = nullptr);
    ~PersonalEditor() override;

    // The working copy of an article's layer with the selection added, unless an equal passage
    // (block, offset and quote) is already highlighted.
    static Personal workingCopy(const Article &article, const std::optional<Highlight> &selection);

    // A newer copy of the article: its title and status show at once; the working copy stays as
    // the user left it.
    void setArticle(Article article);
    const Article &article() const { return m_article; }

    const Personal &draft() const { return m_draft; }
    const QString &error() const { return m_error; }
    bool isSaving() const { return m_saving; }

public Q_SLOTS:
    // Does nothing while a save runs: the sheet cannot be dismissed then.
    void reject() override;

private:
    void build();
    QWidget *section(const QString &header, QWidget *parent, QVBoxLayout *&content);
    void restyle();
    void showSections();
    // `focusRow`: the row whose control had the keyboard before it was removed; -1 for none.
    void rebuildHighlights(int focusRow = -1);
    void rebuildFolderMenu();
    void setSaving(bool saving);
    void startSave();
    QCoro::Task<> save(Personal personal, Article article);

    // The store and the library it had open when the sheet opened. The library is noted once,
    // with the working copy: a sheet that outlives a switch of library must never save its copy
    // into the next one, where an article may have the same id.
    LibraryGuard m_scope;
    Article m_article;
    Personal m_draft;
    QString m_error;
    bool m_saving = false;

    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_readySections = nullptr;
    QLineEdit *m_folder = nullptr;
    QPushButton *m_folderMenu = nullptr;
    QCheckBox *m_archived = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QWidget *m_highlights = nullptr;
    QVBoxLayout *m_highlightRows = nullptr;
    QCheckBox *m_trashed = nullptr;
    QFrame *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
};
