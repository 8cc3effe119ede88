#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The two pictures of the interface that ship as files: the logo and the study illustration of the
// sign-in sheet. A missing or unreadable file falls back to a symbol, so no empty space shows.
class VemmickArtwork
{
public:
    VemmickArtwork() = delete;

    // The picture "<name>.png" of the core library's resources, or nothing.
    static std::optional<QImage> image(const QString &name);
    // "vemmick", else the symbol "book". Loaded once.
    static const QImage &logo();
    // "study", else the symbol "mountain.2". Loaded once.
    static const QImage &study();

    // The picture `name`, else the symbol `symbol` drawn in `colour`; never null.
    static QImage pictureOrSymbol(const QString &name, const QString &symbol, const QColor &colour);
    // The foreground colour of the brand mark, also used for its symbol fallbacks.
    static QColor markColour();
};
