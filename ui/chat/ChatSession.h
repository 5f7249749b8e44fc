#pragma once

#include "ChatDispatch.h"
#include "ChatMessageModel.h"
#include "Settings.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace bk {

// The one running conversation with the pet, in memory only. `send` appends the user's text,
// raises `isLoading`, asks the provider the settings name with the whole history, and appends the
// reply, or "Error: " and the failure, as the pet's answer; error lines stay in the history and go
// out with later requests. One request runs at a time: a send while one is under way is ignored.
// Settings are read at the moment of sending, so a change meanwhile does not touch the request
// under way. A reply that arrives after `clear` belongs to the conversation that was cleared and
// is dropped; the loading flag still falls when it arrives.
class ChatSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat session is created by the overlay root")
    Q_PROPERTY(bk::ChatMessageModel *messages READ messageModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString lastResponse READ lastResponse NOTIFY messagesChanged)
    Q_PROPERTY(bool hasLastResponse READ hasLastResponse NOTIFY messagesChanged)
    // The last response as the views show it (see oneParagraph).
    Q_PROPERTY(QString lastResponseParagraph READ lastResponseParagraph NOTIFY messagesChanged)

public:
    using SettingsSource = std::function<Settings()>;

    ChatSession(HostCall &host, Scheduler &scheduler, SettingsSource settings, QObject *parent = nullptr);

    ChatMessageModel *messageModel() { return &m_model; }
    const std::vector<chat::ChatMessage> &messages() const { return m_model.messages(); }
    bool isLoading() const { return m_loading; }
    // The content of the last assistant message (error lines included); empty when there is none.
    QString lastResponse() const;
    bool hasLastResponse() const;
    QString lastResponseParagraph() const;

    // `text` is sent as given; callers trim it and skip empty text.
    Q_INVOKABLE void send(const QString &text);
    Q_INVOKABLE void clear();

signals:
    // The messages changed; when a request ends this comes before isLoadingChanged.
    void messagesChanged();
    void isLoadingChanged();

private:
    void complete(unsigned conversation, const ChatReply &reply);
    void setLoading(bool loading);

    HostCall &m_host;
    Scheduler &m_scheduler;
    SettingsSource m_settings;
    ChatMessageModel m_model;
    bool m_loading = false;
    // Counts clears, so a reply can tell whether its conversation still exists.
    unsigned m_conversation = 0;
    TimerHandle m_pendingFailure;
};

} // namespace bk
