#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

// The application's light or dark appearance. The user's choice ("system", "light" or "dark") is
// kept in the setting "vorthAppearance". Qt 6.4 has no colour-scheme API, so the appearance is
// the Fusion style (through ReadingStyle) with one of two explicit palettes set on the whole
// application; "system" follows the desktop portal's colour-scheme setting where the desktop has
// one, else the lightness of the platform's own palette. Views and the reader page follow
// `changed`.
class Appearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool largeText READ largeText NOTIFY largeTextChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)

    static constexpr QLatin1StringView settingsKey {"vorthAppearance"};

    // The one appearance of the process, made on first use (after the application object).
    static Appearance &shared();

    Mode mode() const { return m_mode; }
    // Saves the choice and applies it.
    void setMode(Mode mode);
    // The appearance in effect for the application.
    bool isDark() const;
    // The desktop's preference as last known; nullopt when it has none.
    std::optional<bool> systemDark() const { return m_systemDark; }

    // The full palette of one appearance, built from the reading palette.
    static QPalette palette(bool dark);

    static QString modeName(Mode mode);
    static std::optional<Mode> modeFromName(const QString &name);

    // Puts the Fusion style and the palette of the appearance in effect on the application.
    void apply();
    // The application's whole look at start: the application font (TextStyle), then `apply`. The
    // program's main() calls it once the application object exists; tests that grab views too.
    void install();

    // The desktop's preference arrived or changed (the portal, or tests).
    void setSystemDark(std::optional<bool> dark);

    // The desktop's large-text and reduced-motion settings, read from the same portal (GNOME's
    // "text-scaling-factor" and "enable-animations"); off where the desktop has none.
    bool largeText() const { return m_largeText; }
    bool reduceMotion() const { return m_reduceMotion; }
    // Large text is GNOME's own threshold, a scaling factor of 1.25 or more.
    void setTextScaling(std::optional<double> factor);
    void setAnimationsEnabled(std::optional<bool> enabled);

Q_SIGNALS:
    // The appearance in effect changed; `dark` is the new one.
    void changed(bool dark);
    void largeTextChanged(bool large);
    void reduceMotionChanged(bool reduce);

private Q_SLOTS:
    void portalChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    explicit Appearance(QObject *parent = nullptr);
    void watchPortal();
    void portalValue(const QVariant &value);
    void readPortal(const QString &group, const QString &key);
    void portalSetting(const QString &group, const QString &key, const QVariant &value);
    void update(bool wasDark);

    Mode m_mode = Mode::System;
    std::optional<bool> m_systemDark;
    bool m_platformDark = false;
    bool m_largeText = false;
    bool m_reduceMotion = false;
};
