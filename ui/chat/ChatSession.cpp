/*
 * Runs a request from send through the provider to complete, which appends the answer and lowers
 * the loading flag. The flag blocks further sends, and the conversation number decides whether an
 * answer still belongs. After a clear during a request, new sends stay ignored until the old reply
 * arrives.
 */
#include "ChatSession.h"

#include "ChatText.h"

#include <algorithm>

namespace bk {

ChatSession::ChatSession(HostCall &host, Scheduler &scheduler, SettingsSource settings, QObject *parent)
    : QObject(parent), m_host(host), m_scheduler(scheduler), m_settings(std::move(settings))
{}

QString ChatSession::lastResponseParagraph() const
{
    return chat::oneParagraph(lastResponse());
}

QString ChatSession::lastResponse() const
{
    const auto &list = messages();
    // Searches from the back, so the newest answer wins over earlier ones.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->role == QLatin1String("assistant"))
            return it->content;
    }
    return {};
}

bool ChatSession::hasLastResponse() const
{
    const auto &list = messages();
    return std::any_of(list.begin(), list.end(),
                       [](const chat::ChatMessage &m) { return m.role == QLatin1String("assistant"); });
}

void ChatSession::send(const QString &text)
{
    if (m_loading)
        return;
    m_model.append({QStringLiteral("user"), text});
    emit messagesChanged();
    setLoading(true);
    // The callback keeps its own copy: sent as 0, a reply no longer matches once clear has raised
    // the member to 1.
    const unsigned conversation = m_conversation;
    m_pendingFailure =
        chatWithProvider(m_settings ? m_settings() : defaultSettings, messages(), m_host, m_scheduler, this,
                         [this, conversation](const ChatReply &reply) { complete(conversation, reply); });
}

void ChatSession::clear()
{
    ++m_conversation;
    if (messages().empty())
        return;
    m_model.clear();
    emit messagesChanged();
}

void ChatSession::complete(unsigned conversation, const ChatReply &reply)
{
    if (conversation == m_conversation) {
        m_model.append(
            {QStringLiteral("assistant"), reply.ok ? reply.text : QStringLiteral("Error: ") + reply.text});
        emit messagesChanged();
    }
    // Runs for dropped replies too; otherwise the session would refuse every later send.
    setLoading(false);
}

void ChatSession::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}

} // namespace bk
