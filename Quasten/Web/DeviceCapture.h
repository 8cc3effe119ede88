#pragma once

#include "Core/CancelToken.h"
#include "Web/CapturePolicy.h"
#include "Web/CaptureSites.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Captures one page of a supported site on this device: the page is loaded in an off-screen web
// view with its own throw-away storage, the page-capture script runs in it again and again, and
// its JSON object is the result once two polls in a row give the same text. One instance serves
// one capture; it must outlive the awaited `snapshot`.
class DeviceCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize viewSize {1024, 900};
    static constexpr std::chrono::milliseconds requestTimeout {10'000};
    static constexpr std::chrono::milliseconds deadline {12'000};
    static constexpr std::chrono::milliseconds pollInterval {450};
    // Polls that fit between the load and the deadline, the last one starting just after it.
    static constexpr int maxPolls = 27;
    static constexpr qsizetype largestResult = 700'000;
    static constexpr QLatin1StringView scriptResource {":/capture/collector.js"};

    explicit DeviceCapture(CaptureSites sites = CaptureSites::standard(), QString scriptPath = QString(scriptResource),
        QObject *parent = nullptr);

    // Whether the address may be captured on this device (a capture plan is worth asking for).
    static bool supports(const QString &address);

    // The page object of `target`, or nothing when no stable object came back in time, the page
    // left its site, or `cancel` was cancelled. Never throws.
    QCoro::Task<std::optional<QJsonObject>> snapshot(QString target, CancelToken cancel = CancelToken());

    // What one poll's script result means for the capture.
    enum class Verdict {
        Continue,
        Result,
        NoResult,
    };
    static Verdict judge(const QVariant &result, std::optional<QString> &candidate, QJsonObject &object);

    // The text run in the page for one poll: the script as the body of a function whose one
    // parameter `target` receives the target address as a JSON string.
    static QString pollScript(const QString &collector, const QString &target);

    const CapturePolicy &policy() const { return m_policy; }

private:
    QCoro::Task<std::optional<QJsonObject>> run(QString target, CancelToken cancel);

    CapturePolicy m_policy;
    QString m_scriptPath;
    bool m_used = false;
};
