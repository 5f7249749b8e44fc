/*
 * Stores each changed value before emitting its signal and returns early when nothing changed, so
 * handlers read the new state and repeated writes stay silent. Whether a message may go out is
 * derived from the text and the loading flag, so both setters wrap their change in
 * updatingCanSend. A drag runs beginDrag, dragTo, endDrag; moves outside that span are ignored.
 */
#include "ChatPanelState.h"

#include <algorithm>

namespace bk {

ChatPanelState::ChatPanelState(QObject *parent) : QObject(parent) {}

bool ChatPanelState::canSend() const
{
    return !m_loading && !m_text.trimmed().isEmpty();
}

// Compares the derived value around the change: typing "a" then "ab" leaves it true and emits
// nothing. The signal goes out before the caller's own textChanged or loadingChanged.
template <typename Change> void ChatPanelState::updatingCanSend(Change change)
{
    const bool before = canSend();
    change();
    if (canSend() != before)
        emit canSendChanged();
}

void ChatPanelState::setText(const QString &text)
{
    if (m_text == text)
        return;
    updatingCanSend([&] { m_text = text; });
    emit textChanged();
}

void ChatPanelState::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    updatingCanSend([&] { m_loading = loading; });
    emit loadingChanged();
}

void ChatPanelState::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    // Unfolds without `expanded`, which only toggleMinimised emits; `shown` follows last.
    if (open)
        setMinimised(false);
    emit openChanged();
    if (open)
        emit shown();
}

void ChatPanelState::setOverlaySize(QSizeF size)
{
    if (m_overlaySize == size)
        return;
    m_overlaySize = size;
    // Before the overlay has a size there is no right edge to measure from.
    if (!m_placed && !size.isEmpty()) {
        m_placed = true;
        // A first overlay 1000 wide puts the panel at (660, 60).
        setPosition(QPointF(size.width() - kStartFromRight, kStartY));
    }
    emit overlaySizeChanged();
}

void ChatPanelState::send()
{
    if (!canSend())
        return;
    const QString message = m_text.trimmed();
    emit sendRequested(message);
    setText(QString());
}

void ChatPanelState::toggleMinimised()
{
    setMinimised(!m_minimised);
    if (!m_minimised)
        emit expanded();
}

void ChatPanelState::setMinimised(bool minimised)
{
    if (m_minimised == minimised)
        return;
    m_minimised = minimised;
    emit minimisedChanged();
}

void ChatPanelState::beginDrag(QPointF pointer)
{
    // With the panel at (660, 60), a grab at (700, 80) stores (40, 20), so the panel doesn't jump
    // to the pointer.
    m_grabOffset = pointer - m_position;
    if (!m_dragging) {
        m_dragging = true;
        emit draggingChanged();
    }
}

void ChatPanelState::dragTo(QPointF pointer)
{
    if (!m_dragging)
        return;
    const QPointF wanted = pointer - m_grabOffset;
    // min before max: on an overlay too small for the panel, the left and top edges win.
    const qreal x = std::max(0.0, std::min(wanted.x(), m_overlaySize.width() - kKeptWidth));
    const qreal y = std::max(0.0, std::min(wanted.y(), m_overlaySize.height() - kKeptHeight));
    setPosition(QPointF(x, y));
}

void ChatPanelState::endDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    emit draggingChanged();
}

void ChatPanelState::setPosition(QPointF position)
{
    if (m_position == position)
        return;
    m_position = position;
    emit positionChanged();
}

} // namespace bk
