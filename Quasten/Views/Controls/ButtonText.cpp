/*
 * Works on a copy; escaping twice turns one "&" into four.
 */
#include "Views/Controls/ButtonText.h"

QString ButtonText::literal(const QString &text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}
