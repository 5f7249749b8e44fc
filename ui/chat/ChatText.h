#pragma once

#include <QString>

namespace bk::chat {

// A message as the chat views show it: one paragraph of plain text. Runs of white space, line
// breaks included, become one space, other control characters are dropped (they would show as
// boxes or move the caret), and the ends are trimmed. Markup stays as typed: the views show the
// result as plain text.
QString oneParagraph(const QString &text);

} // namespace bk::chat
