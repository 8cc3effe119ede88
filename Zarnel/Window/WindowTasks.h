#pragma once

#include "Library/Article.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <chrono>
#include <memory>

class CancelToken;
class LibraryStore;
class TaskClock;

// The tasks that keep a window's library fresh: the polling while a key is set, and on each
// activation the Apple ID check followed by one refresh. A restart cancels the task it replaces;
// destruction cancels both.
class WindowTasks
{
public:
    // The polling intervals: while some article still waits for its text or its knowledge, else.
    static constexpr std::chrono::milliseconds fastPolling {2000};
    static constexpr std::chrono::milliseconds slowPolling {12000};

    // The store and the clock must outlive the tasks' waits.
    WindowTasks(LibraryStore *store, TaskClock &clock);
    ~WindowTasks();
    WindowTasks(const WindowTasks &) = delete;
    WindowTasks &operator=(const WindowTasks &) = delete;

    void restartPolling();
    // The check runs only while the application is `active`; a restart while not still cancels
    // the running one.
    void restartActivation(bool active);
    void cancel();

    // How long the polling task sleeps after a refresh that published `articles`.
    static std::chrono::milliseconds pollInterval(const QList<Article> &articles);

private:
    static QCoro::Task<> poll(QPointer<LibraryStore> store, TaskClock *clock, CancelToken cancel);
    static QCoro::Task<> activate(QPointer<LibraryStore> store, bool active, CancelToken cancel);

    QPointer<LibraryStore> m_store;
    TaskClock *m_clock;
    std::unique_ptr<CancelToken> m_polling;
    std::unique_ptr<CancelToken> m_activation;
};
