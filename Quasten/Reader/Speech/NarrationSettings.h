#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QObject>

// The reader's voice and speed choice for reading aloud, kept in the settings for every article
// and every bar. The one instance tells all bars when a choice changes.
class NarrationSettings : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView maleKey {"narrationMale"};
    static constexpr QLatin1StringView rateKey {"narrationRate"};

    // The speeds the bar offers, in menu order.
    static const QList<double> &speeds();

    static NarrationSettings &shared();

    // A male voice is wanted; false when never chosen.
    bool male() const;
    // The speed factor; 1.0 when never chosen. A stored value that is not a finite number above
    // zero (damaged settings) would reach the synthesiser as NaN or silence and reads as 1.0.
    double rate() const;

    // Written at once; `…Changed` follows when the value changed.
    void setMale(bool male);
    void setRate(double rate);

Q_SIGNALS:
    void maleChanged(bool male);
    void rateChanged(double rate);

private:
    using QObject::QObject;
};
