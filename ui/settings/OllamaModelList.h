#pragma once

#include "HostCall.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace bk {

// The models installed on the user's Ollama server, for the settings panel to offer after its own
// list. refresh() asks the host for the server at the given address; only the answer for the
// address asked for last counts, so typing an address letter by letter never leaves an older
// server's models on show. A server that cannot be reached, or answers with anything but a list
// of names, leaves the list empty: the panel then shows only its own models and no error, since a
// missing local server is the usual case, not a fault.
class OllamaModelList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Ollama model list is created by the overlay root")
    Q_PROPERTY(QStringList models READ models NOTIFY modelsChanged)

public:
    explicit OllamaModelList(HostCall &host, QObject *parent = nullptr);

    QStringList models() const { return m_models; }

    // An empty address clears the list without asking anyone.
    Q_INVOKABLE void refresh(const QString &baseUrl);

signals:
    void modelsChanged();

private:
    void setModels(QStringList models);

    HostCall &m_host;
    QStringList m_models;
    // Counts the requests; an answer carries the number of its own and is heard only if it is the last.
    quint64 m_latest = 0;
};

} // namespace bk
