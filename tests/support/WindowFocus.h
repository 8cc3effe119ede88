#pragma once

// Only the application's tests include this: it reads the application's lists (ZarnelLib).
#include "Pages/ArticleRow.h"
#include "Pages/RowList.h"

#include <QApplication>
#include <QString>
#include <QWidget>

// Where the keyboard is in the application's windows, as the user would name it.
namespace WindowFocus {

// The widget with the keyboard focus, or the active window when nothing in it has it.
inline QWidget *focused()
{
    if (QWidget *widget = QApplication::focusWidget())
        return widget;
    return QApplication::activeWindow();
}

// The control that has the focus by its object name: a list by its current item's control
// ("article-a1", "topic-t1"), anything else by its own name or that of the nearest ancestor that
// has one (a web view takes the focus in a child of its own).
inline QString name()
{
    if (auto *list = qobject_cast<RowList *>(QApplication::focusWidget())) {
        QWidget *row = list->rowWidgetAt(list->currentIndex());
        if (auto *article = qobject_cast<ArticleRow *>(row))
            return article->button()->objectName();
        return row ? row->objectName() : QString();
    }
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QStringLiteral("qt_")))
            return widget->objectName();
    }
    return QString();
}

} // namespace WindowFocus
