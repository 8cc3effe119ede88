/*
 * Runs each read, write and delete as one QtKeychain job and waits for it in a coroutine. makeJob
 * configures the job, run starts it and waits, and outcomeOf folds the library's error codes into
 * the store's three outcomes.
 */
#include "Accounts/KeychainCredentialStore.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

CredentialStore::Outcome outcomeOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return CredentialStore::Outcome::Done;
    case QKeychain::EntryNotFound:
        return CredentialStore::Outcome::NotFound;
    default:
        // Locked, refused, no Secret Service, no session bus: the store could not answer.
        return CredentialStore::Outcome::Failed;
    }
}

// The job is owned here rather than deleting itself, so its result is still there when the
// queued `finished` resumes the coroutine.
template<class JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &account)
{
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QCoro::Task<QKeychain::Error> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Still valid after the wait: the calling coroutine owns the job in its frame until this one
    // returns.
    co_return job->error();
}

} // namespace

QString KeychainCredentialStore::defaultService()
{
    return QStringLiteral(QUASTEN_KEYCHAIN_SERVICE);
}

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<CredentialStore::Item> KeychainCredentialStore::read(QString account)
{
    // m_service is read only before the wait; afterwards just the job is used, so the store may be
    // destroyed meanwhile.
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, account);
    const Outcome outcome = outcomeOf(co_await run(job.get()));
    // The job's bytes are taken only on Done; any other outcome carries empty data.
    co_return Item {outcome, outcome == Outcome::Done ? job->binaryData() : QByteArray()};
}

QCoro::Task<CredentialStore::Outcome> KeychainCredentialStore::write(QString account, QByteArray data)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, account);
    job->setBinaryData(data);
    co_return outcomeOf(co_await run(job.get()));
}

QCoro::Task<CredentialStore::Outcome> KeychainCredentialStore::remove(QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, account);
    // EntryNotFound comes back as NotFound, which Credential::save accepts as already deleted.
    co_return outcomeOf(co_await run(job.get()));
}
