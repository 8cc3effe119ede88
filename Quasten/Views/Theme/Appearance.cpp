/*
 * Decides whether the application looks light or dark and puts the matching style and palette on
 * it. The saved mode, the desktop portal's answer and the platform palette feed one decision,
 * isDark(). A setter notes that result, changes its input and hands the old result to update(),
 * which repaints and signals only if the outcome differs. Portal values arrive asynchronously, as
 * replies to the first reads or as change signals, and both go through portalSetting(). Text size
 * and motion take the same route but only raise their own signals.
 */
#include "Views/Theme/Appearance.h"

#include "Views/Theme/ReadingColor.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/ReadingStyle.h"
#include "Views/Theme/TextStyle.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

const auto portalService = u"org.freedesktop.portal.Desktop"_s;
const auto portalPath = u"/org/freedesktop/portal/desktop"_s;
const auto portalInterface = u"org.freedesktop.portal.Settings"_s;
const auto appearanceNamespace = u"org.freedesktop.appearance"_s;
const auto colorSchemeKey = u"color-scheme"_s;
const auto interfaceNamespace = u"org.gnome.desktop.interface"_s;
const auto textScalingKey = u"text-scaling-factor"_s;
const auto animationsKey = u"enable-animations"_s;

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    // Peels one wrapper per round and stops at the first plain value: a number inside two variants
    // takes two rounds, a bare one none. The depth limit bounds the loop whatever the sender
    // nests.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

Appearance &Appearance::shared()
{
    // The application object is the parent and destroys the instance, so the reference must not be
    // used after that.
    static Appearance *instance = new Appearance(qApp);
    return *instance;
}

Appearance::Appearance(QObject *parent) : QObject(parent)
{
    // Read before our own palette replaces it: the platform's palette is the fallback for "system".
    m_platformDark = ReadingColor::isDark(QGuiApplication::palette());
    QSettings settings;
    // A missing or unknown stored name yields nullopt and so falls back to System. Nothing is
    // applied or signalled here; the first palette comes from install().
    m_mode = modeFromName(settings.value(settingsKey).toString()).value_or(Mode::System);
    watchPortal();
}

QString Appearance::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Light:
        return u"light"_s;
    case Mode::Dark:
        return u"dark"_s;
    case Mode::System:
        break;
    }
    return u"system"_s;
}

std::optional<Appearance::Mode> Appearance::modeFromName(const QString &name)
{
    if (name == "system"_L1)
        return Mode::System;
    if (name == "light"_L1)
        return Mode::Light;
    if (name == "dark"_L1)
        return Mode::Dark;
    return std::nullopt;
}

bool Appearance::isDark() const
{
    switch (m_mode) {
    case Mode::Light:
        return false;
    case Mode::Dark:
        return true;
    case Mode::System:
        break;
    }
    // Reached only in System mode: a stated desktop preference wins, even when it is false, and
    // the platform palette counts only when there is none.
    return m_systemDark.value_or(m_platformDark);
}

void Appearance::setMode(Mode mode)
{
    // Taken before m_mode changes, since update() compares against it. Going from System on a dark
    // desktop to Dark saves the new mode but repaints and signals nothing.
    const bool wasDark = isDark();
    QSettings settings;
    settings.setValue(settingsKey, modeName(mode));
    m_mode = mode;
    update(wasDark);
}

void Appearance::setSystemDark(std::optional<bool> dark)
{
    const bool wasDark = isDark();
    m_systemDark = dark;
    update(wasDark);
}

void Appearance::setTextScaling(std::optional<double> factor)
{
    // No factor counts as normal text. Only crossing the threshold is reported: 1.0 to 1.25
    // signals, 1.25 to 1.5 does not.
    const bool large = factor && *factor >= 1.25;
    if (large == m_largeText)
        return;
    m_largeText = large;
    Q_EMIT largeTextChanged(large);
}

void Appearance::setAnimationsEnabled(std::optional<bool> enabled)
{
    // Only an explicit false reduces motion; an unknown setting leaves animations on.
    const bool reduce = enabled && !*enabled;
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged(reduce);
}

void Appearance::update(bool wasDark)
{
    if (wasDark == isDark())
        return;
    // The palette is set before the signal, so listeners that read the application's colours
    // already get the new ones.
    apply();
    Q_EMIT changed(isDark());
}

void Appearance::apply()
{
    // Style and palette need a widgets application; under a plain core or GUI application this
    // does nothing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The style is installed once and later switches change only the palette. QApplication takes
    // ownership of the new style.
    if (!qobject_cast<ReadingStyle *>(QApplication::style()))
        QApplication::setStyle(new ReadingStyle);
    QApplication::setPalette(palette(isDark()));
}

void Appearance::install()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QApplication::setFont(TextStyle::applicationFont());
    // Called directly because update() acts only on a change, which would leave the starting
    // appearance unset.
    apply();
}

QPalette Appearance::palette(bool dark)
{
    const auto c = [dark](const ReadingColor &colour) { return colour.resolve(dark); };
    const QColor paper = c(ReadingPalette::paper());
    const QColor panel = c(ReadingPalette::panel());
    const QColor ink = c(ReadingPalette::ink());
    const QColor secondary = c(ReadingPalette::secondary());
    const QColor accent = c(ReadingPalette::accent());
    const QColor rule = c(ReadingPalette::rule());
    const QColor base = dark ? ReadingColor::fromRgb(0x141917) : ReadingColor::fromRgb(0xFFFFFF);

    QPalette p;
    // All three groups first get the same colours, so inactive windows look like active ones; the
    // disabled text roles are overridden after the loop.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, paper);
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, panel);
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, panel);
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, dark ? ReadingColor::fromRgb(0xFFFFFF) : ReadingColor::fromRgb(0x000000));
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, paper);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::ToolTipBase, panel);
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::Light, dark ? panel.lighter(130) : ReadingColor::fromRgb(0xFFFFFF));
        p.setColor(group, QPalette::Midlight, dark ? panel.lighter(115) : paper);
        p.setColor(group, QPalette::Mid, rule);
        p.setColor(group, QPalette::Dark, dark ? rule.darker(140) : rule.darker(125));
        p.setColor(group, QPalette::Shadow, dark ? ReadingColor::fromRgb(0x000000) : secondary);
    }
    // Disabled text is the secondary colour at 70 percent opacity, so it blends with whatever lies
    // behind it.
    QColor faded = secondary;
    faded.setAlphaF(0.7f);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faded);
    return p;
}

void Appearance::watchPortal()
{
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus no desktop value ever arrives, and the initial defaults stay in force.
    if (!bus.isConnected())
        return;
    // QtDBus finds the slot's parameter types by name, and Qt knows a type by name only once it is
    // registered: without this the connection fails silently and no change ever arrives.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first reads, so a change made while they are pending is not missed.
    bus.connect(portalService, portalPath, portalInterface, u"SettingChanged"_s, this,
        SLOT(portalChanged(QString, QString, QDBusVariant)));
    readPortal(appearanceNamespace, colorSchemeKey);
    readPortal(interfaceNamespace, textScalingKey);
    readPortal(interfaceNamespace, animationsKey);
}

void Appearance::readPortal(const QString &group, const QString &key)
{
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, u"Read"_s);
    message << group << key;
    // Asked without waiting: until the answer (or its absence) the platform palette and the
    // defaults (normal text, animations on) hold.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher *call) {
        // The watcher is still emitting its signal here, so it is deleted later from the event
        // loop instead of at once.
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        // An error, including no answer within 2000 milliseconds, leaves the current value
        // untouched.
        if (reply.isError())
            return;
        portalSetting(group, key, reply.value());
    });
}

void Appearance::portalSetting(const QString &group, const QString &key, const QVariant &value)
{
    // The change signal is not filtered by setting, so group and key must both match; other pairs
    // are ignored.
    if (group == appearanceNamespace && key == colorSchemeKey) {
        portalValue(value);
    } else if (group == interfaceNamespace && key == textScalingKey) {
        bool ok = false;
        const double factor = unwrap(value).toDouble(&ok);
        setTextScaling(ok ? std::optional<double>(factor) : std::nullopt);
    } else if (group == interfaceNamespace && key == animationsKey) {
        const QVariant flag = unwrap(value);
        // The type is checked strictly because toBool() would also convert numbers and strings; a
        // value that is not a boolean counts as no setting.
        setAnimationsEnabled(flag.userType() == QMetaType::Bool ? std::optional<bool>(flag.toBool()) : std::nullopt);
    }
}

void Appearance::portalValue(const QVariant &value)
{
    // 1: prefers dark, 2: prefers light, 0 or anything else: no preference.
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // An unreadable value keeps the last known preference, whereas a readable 0 clears it and
    // brings back the platform palette.
    if (!ok)
        return;
    if (scheme == 1)
        setSystemDark(true);
    else if (scheme == 2)
        setSystemDark(false);
    else
        setSystemDark(std::nullopt);
}

void Appearance::portalChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // Takes off the outer wrapper; any further ones are removed by unwrap(), just as for the
    // replies to reads.
    portalSetting(group, key, value.variant());
}
