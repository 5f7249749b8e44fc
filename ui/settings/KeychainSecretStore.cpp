/*
 * Runs each keychain operation as its own one-shot asynchronous QtKeychain job and turns the job's
 * outcome into one callback. Read, write and remove take the same path: create a job for the
 * service, set the account as its key, connect to its finished signal, start it. The operations
 * share nothing but the service name, so no order is imposed here between jobs that overlap.
 */
#include "KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

namespace bk {

namespace {

QString describe(const QKeychain::Job &job)
{
    return QStringLiteral("Keychain error %1: %2").arg(int(job.error())).arg(job.errorString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{}

// Jobs get no parent: QtKeychain backends may still call into a job after its owner is gone, so
// each job deletes itself when it has finished and its answer is routed through `this`.
void KeychainSecretStore::read(const QString &account, ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *finished) {
        // The signal carries the base type; the cast holds because this lambda is connected only
        // to the read job created above.
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(finished);
        ReadResult result;
        if (finished->error() == QKeychain::NoError) {
            result.ok = true;
            result.found = true;
            result.value = readJob->textData();
        } else if (finished->error() == QKeychain::EntryNotFound) {
            // A missing entry is an answer, not a failure: `ok` is true while `found` stays false,
            // so a caller can tell "nothing stored" from a keychain error.
            result.ok = true;
        } else {
            result.error = describe(*finished);
        }
        done(result);
    });
    job->start();
}

void KeychainSecretStore::write(const QString &account, const QString &value, WriteDone done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *finished) {
        if (finished->error() == QKeychain::NoError)
            done(true, {});
        else
            done(false, describe(*finished));
    });
    job->start();
}

void KeychainSecretStore::remove(const QString &account, WriteDone done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *finished) {
        // An absent entry already is the wanted state, so removing the same account twice reports
        // success both times.
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            done(true, {});
        else
            done(false, describe(*finished));
    });
    job->start();
}

} // namespace bk
