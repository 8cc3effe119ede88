/*
 * Reads and writes the voice and speed choice straight through QSettings, without a cached copy,
 * and signals only a value that differs from the current one.
 */
#include "Reader/Speech/NarrationSettings.h"

#include <QSettings>

#include <cmath>

NarrationSettings &NarrationSettings::shared()
{
    static NarrationSettings settings;
    return settings;
}

const QList<double> &NarrationSettings::speeds()
{
    static const QList<double> speeds {0.75, 1.0, 1.25, 1.5, 2.0};
    return speeds;
}

bool NarrationSettings::male() const
{
    return QSettings().value(maleKey, false).toBool();
}

double NarrationSettings::rate() const
{
    bool number = false;
    const double rate = QSettings().value(rateKey, 1.0).toDouble(&number);
    // A stored "fast", NaN, 0 or -1 reads as 1.0, so callers get a finite speed above zero.
    if (!number || !std::isfinite(rate) || rate <= 0.0)
        return 1.0;
    return rate;
}

void NarrationSettings::setMale(bool male)
{
    if (this->male() == male)
        return;
    QSettings().setValue(maleKey, male);
    emit maleChanged(male);
}

void NarrationSettings::setRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        return;
    if (this->rate() == rate)
        return;
    QSettings().setValue(rateKey, rate);
    emit rateChanged(rate);
}
