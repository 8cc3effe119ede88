#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class LibraryStore;

// One retry of an article's fetch or organisation through the store, shared by every control that
// offers it. The store's retry (and the refresh after it) runs on when its control goes away; the
// control only hears that it ended while it is still there.
class ArticleRetry : public QObject
{
    Q_OBJECT

public:
    explicit ArticleRetry(LibraryStore *store, QObject *parent = nullptr);

    bool isRetrying() const { return m_retrying; }
    // Does nothing while a retry runs or without a store.
    void start(const QString &articleId);

Q_SIGNALS:
    void retryingChanged(bool retrying);

private:
    void setRetrying(bool retrying);
    static QCoro::Task<> run(QPointer<ArticleRetry> retry, QPointer<LibraryStore> store, QString articleId);

    QPointer<LibraryStore> m_store;
    bool m_retrying = false;
};
