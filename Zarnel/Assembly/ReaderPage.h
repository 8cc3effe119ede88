#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class ArticleReader;
class LibraryStore;
class NarrationBar;
class PelloryState;
class ReadingSession;

// The reader on the trail: the read-aloud bar over the article reader, for one reading session.
// It shows the store's current copy of the opened version, so personal data edited elsewhere
// appears without reloading the page.
class ReaderPage : public QWidget
{
    Q_OBJECT

public:
    ReaderPage(PelloryState *state, std::shared_ptr<ReadingSession> session, QWidget *parent = nullptr);
    // The reader leaves the screen for good: its position is saved.
    ~ReaderPage() override;

    const std::shared_ptr<ReadingSession> &session() const { return m_session; }
    ArticleReader *reader() const { return m_reader; }
    NarrationBar *narration() const { return m_narration; }

    // Follows the store and the window: the article copy, topics, reading size and page turns.
    void update();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // Tells the window what the reader offers for its selection: Escape clears it, the menu's
    // highlight command opens the editor on it.
    void publishSelection();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    std::shared_ptr<ReadingSession> m_session;
    NarrationBar *m_narration;
    ArticleReader *m_reader;
};
