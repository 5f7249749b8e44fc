/*
 * Offers the chat messages to Qt views as a flat list that grows at its end or is emptied whole.
 * Both changes are wrapped in the model's begin and end calls, so that attached views stay in step
 * with m_messages, and countChanged follows once the change is complete.
 */
#include "ChatMessageModel.h"

#include "ChatText.h"

namespace bk {

ChatMessageModel::ChatMessageModel(QObject *parent) : QAbstractListModel(parent) {}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, nested or out-of-range indexes before the row is used to subscript the
    // vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &message = m_messages[static_cast<std::size_t>(index.row())];
    switch (role) {
    case RoleRole:
        return message.role;
    case ContentRole:
    case Qt::DisplayRole:
        return message.content;
    case ParagraphRole:
        return chat::oneParagraph(message.content);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {{RoleRole, "role"}, {ContentRole, "content"}, {ParagraphRole, "paragraph"}};
}

void ChatMessageModel::append(chat::ChatMessage message)
{
    // Taken before the insertion, the count is the new row: with three messages, row 3.
    const int row = count();
    beginInsertRows({}, row, row);
    m_messages.push_back(std::move(message));
    endInsertRows();
    emit countChanged();
}

void ChatMessageModel::clear()
{
    if (m_messages.empty())
        return;
    beginResetModel();
    m_messages.clear();
    endResetModel();
    emit countChanged();
}

} // namespace bk
