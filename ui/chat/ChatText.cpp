#include "ChatText.h"

namespace bk::chat {

QString oneParagraph(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        // Control and format characters that are not white space, except the joiners and marks
        // that emoji and right-to-left text need.
        if (c.category() == QChar::Other_Control)
            continue;
        if (pendingSpace) {
            out += QLatin1Char(' ');
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

} // namespace bk::chat
