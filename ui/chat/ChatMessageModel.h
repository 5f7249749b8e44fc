#pragma once

#include "ChatMessage.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace bk {

// The conversation as a list model for the chat views, with the roles `role`, `content` and
// `paragraph` (the content as the views show it, see oneParagraph).
// Appending inserts one row, so a view animates only the new message; clearing resets the model.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat session owns its messages")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RoleRole = Qt::UserRole + 1, ContentRole, ParagraphRole };

    explicit ChatMessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_messages.size()); }
    const std::vector<chat::ChatMessage> &messages() const { return m_messages; }
    void append(chat::ChatMessage message);
    void clear();

signals:
    void countChanged();

private:
    std::vector<chat::ChatMessage> m_messages;
};

} // namespace bk
