#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace bk {

// What the chat panel remembers between showings, and its rules: the half-typed text, whether it
// is folded to its header, where it stands, the header drag, and when a message may go out. The
// panel lives as long as the overlay, so none of this is lost when it hides. Its place is taken
// from the first overlay size it is given and after that changes only by dragging: a resized
// overlay leaves it where the user put it.
class ChatPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(bool minimised READ minimised NOTIFY minimisedChanged)
    Q_PROPERTY(QSizeF overlaySize READ overlaySize WRITE setOverlaySize NOTIFY overlaySizeChanged)
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    // Where the panel first stands: this far left of the overlay's right edge, this far down.
    static constexpr qreal kStartFromRight = 340;
    static constexpr qreal kStartY = 60;
    // A drag keeps this much of the panel inside the overlay: the expanded width (also while
    // folded, so folding and unfolding at the edge never leaves the panel hanging out) and a
    // strip of the header's height and more.
    static constexpr qreal kKeptWidth = 320;
    static constexpr qreal kKeptHeight = 100;

    explicit ChatPanelState(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool loading() const { return m_loading; }
    void setLoading(bool loading);
    bool canSend() const;
    bool open() const { return m_open; }
    // Showing always unfolds the panel and announces `shown`.
    void setOpen(bool open);
    bool minimised() const { return m_minimised; }
    QSizeF overlaySize() const { return m_overlaySize; }
    void setOverlaySize(QSizeF size);
    QPointF position() const { return m_position; }
    bool dragging() const { return m_dragging; }

    // Sends the typed text, trimmed, and empties the field; nothing happens while a reply is
    // pending or when only white space was typed, and the text then stays as it is.
    Q_INVOKABLE void send();
    // Folds the panel to its header or unfolds it; unfolding announces `expanded`.
    Q_INVOKABLE void toggleMinimised();
    // `pointer` in overlay coordinates.
    Q_INVOKABLE void beginDrag(QPointF pointer);
    Q_INVOKABLE void dragTo(QPointF pointer);
    Q_INVOKABLE void endDrag();

signals:
    void textChanged();
    void loadingChanged();
    void canSendChanged();
    void openChanged();
    void minimisedChanged();
    void overlaySizeChanged();
    void positionChanged();
    void draggingChanged();
    void sendRequested(const QString &text);
    // The panel came into view: its list starts from the top and the field takes the keys.
    void shown();
    // The panel unfolded from its header: the field takes the keys.
    void expanded();

private:
    void setMinimised(bool minimised);
    void setPosition(QPointF position);
    // Runs `change`, then tells whether canSend moved with it.
    template <typename Change> void updatingCanSend(Change change);

    QString m_text;
    bool m_loading = false;
    bool m_open = false;
    bool m_minimised = false;
    bool m_placed = false;
    QSizeF m_overlaySize;
    QPointF m_position;
    bool m_dragging = false;
    QPointF m_grabOffset;
};

} // namespace bk
