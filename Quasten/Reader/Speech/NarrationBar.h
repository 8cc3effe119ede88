#pragma once

#include "Library/Article.h"
#include "Reader/Speech/SpeechBackend.h"

#include <QWidget>

#include <memory>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class Narrator;

// The read-aloud controls above an article: play/pause, stop while reading, the voice and speed
// menus and a line for the engine's notice. The bar owns one engine for as long as it lives; the
// voice and speed choice is application-wide (NarrationSettings). For an article without readable
// text the bar is empty: no controls, no background, no reactions.
//
// Leaving the screen ends reading: a hide that is not the window system's own (the window being
// minimised hides the bar spontaneously and reading goes on), the bar's content going empty, or
// the bar's destruction.
class NarrationBar : public QWidget
{
    Q_OBJECT

public:
    explicit NarrationBar(const Article &article, QWidget *parent = nullptr);
    // With a synthesiser of the caller's, which the bar's engine owns.
    NarrationBar(const Article &article, std::unique_ptr<SpeechBackend> backend, QWidget *parent = nullptr);
    ~NarrationBar() override;

    // The article to read; the engine and its state stay.
    void setArticle(const Article &article);
    const Article &article() const { return m_article; }
    Narrator *narrator() const { return m_narrator; }

    // Whether an article has text to show the bar for: a block that is not a picture with text.
    static bool hasReadableText(const Article &article);

    // As narrow as the column arrangement, so a window can shrink the bar into it.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void render();
    void applyColours();
    void arrange();
    void toggle();
    void settingsChanged();

    Article m_article;
    Narrator *m_narrator = nullptr;
    bool m_visible = false;

    QWidget *m_content = nullptr;
    QBoxLayout *m_controls = nullptr;
    QWidget *m_playback = nullptr;
    QWidget *m_preferences = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_stop = nullptr;
    QComboBox *m_voice = nullptr;
    QComboBox *m_speed = nullptr;
    QLabel *m_notice = nullptr;
};
