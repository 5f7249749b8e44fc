#pragma once

#include "SecretStore.h"
#include <QObject>

namespace bk {

// Secrets in the system keychain through QtKeychain: the Secret Service on Linux, the Keychain on
// macOS. Items are generic passwords with the application's bundle identifier as service and the
// field name as account. There is no plain-file fallback: when no keychain answers, the operation
// fails and the caller decides what to keep in memory. Answers of jobs still running when the
// store is destroyed are dropped.
class KeychainSecretStore : public QObject, public SecretStore {
    Q_OBJECT

public:
    explicit KeychainSecretStore(QString service = QStringLiteral(BK_BUNDLE_ID), QObject *parent = nullptr);

    void read(const QString &account, ReadDone done) override;
    void write(const QString &account, const QString &value, WriteDone done) override;
    void remove(const QString &account, WriteDone done) override;

private:
    QString m_service;
};

} // namespace bk
