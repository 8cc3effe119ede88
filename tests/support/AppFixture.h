#pragma once

// Only the application's tests include this: it needs the application's library (ZarnelLib),
// which the shared support library does not link.
#include "App/PelloryWindow.h"
#include "App/ZarnelApp.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The set-up that the application's tests repeat: the fake reading service holding a library, a
// private cache folder, keychain and clock, and the application as main() runs it with its store
// given the service by environment. Member of the test object; start() in init, stop() in cleanup.
class AppFixture
{
public:
    // The service, listening and holding `library`; false when no port could be had.
    bool start(const Snapshot &library)
    {
        clock = std::make_unique<FakeTaskClock>();
        service = std::make_unique<FakeReadingService>(QStringLiteral("test-token"));
        if (!caches.isValid() || !service->listen())
            return false;
        service->library().seed(library);
        return true;
    }

    // A store as the program makes one, signed in with `token` (nobody when empty).
    std::unique_ptr<LibraryStore> store(const QString &token)
    {
        LibraryStore::Environment environment {{QStringLiteral("READING_SERVICE_URL"), service->url()},
            {QStringLiteral("READING_CACHE_DIR"), caches.path()}};
        if (!token.isEmpty())
            environment.insert(QStringLiteral("READING_TOKEN"), token);
        return std::make_unique<LibraryStore>(std::move(environment), &keychain);
    }

    // The application with such a store, started, its main window shown.
    bool launch(const QString &token)
    {
        app = std::make_unique<ZarnelApp>(store(token), nullptr, clock.get());
        TaskWaiter::wait(app->start());
        return app->window() && QTest::qWaitForWindowExposed(app->window());
    }

    // The surroundings of the built program started as a process, in private folders: its own home,
    // runtime folder (the instance channel lives there) and cache, offscreen, with the service at
    // `serviceURL` (none when empty) by environment and no token.
    static QProcessEnvironment programEnvironment(const QTemporaryDir &home, const QString &serviceURL)
    {
        const QString runtime = home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("READING_TOKEN"));
        environment.remove(QStringLiteral("READING_SERVICE_URL"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!serviceURL.isEmpty())
            environment.insert(QStringLiteral("READING_SERVICE_URL"), serviceURL);
        environment.insert(QStringLiteral("READING_CACHE_DIR"), home.filePath(QStringLiteral("cache")));
        return environment;
    }

    // The notes editor of the article `articleId` in `window`, opened as a click on its row's
    // organise button opens it and shown; null when the row or the editor did not come.
    static PersonalEditor *openNotesEditor(QWidget &window, const QString &articleId)
    {
        OrganizeButton *organize = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            organize = window.findChild<OrganizeButton *>(QStringLiteral("organize-") + articleId);
            return organize && organize->isVisible();
        });
        if (!shown)
            return nullptr;
        QTest::mouseClick(organize, Qt::LeftButton);
        PersonalEditor *editor = organize->editor();
        return editor && QTest::qWaitForWindowExposed(editor) ? editor : nullptr;
    }

    // Drops the application, the service and the clock, and empties the cache folder.
    void stop()
    {
        app.reset();
        service.reset();
        clock.reset();
        QDir(caches.path()).removeRecursively();
        QDir().mkpath(caches.path());
    }

    QTemporaryDir caches;
    FakeCredentialStore keychain;
    std::unique_ptr<FakeReadingService> service;
    std::unique_ptr<FakeTaskClock> clock;
    std::unique_ptr<ZarnelApp> app;
};
