#pragma once

#include "DrawnShape.h"

#include <QFont>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Tells where an overlay text paints its glyphs, for the cut of an overlay without a compositing
// manager (see DrawnShape). Put it inside a Text with `anchors.fill: parent`, and give it the same
// text, font and alignment: it lays the text out once per change, the way the Text item does, and
// keeps the painted pixels as a region. It draws nothing and takes no pointer.
class TextShape : public QQuickItem, public DrawnShape {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // Qt::Alignment flags of the text within the item.
    Q_PROPERTY(int alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)

public:
    explicit TextShape(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    QRegion drawnRegion() const override;

signals:
    void textChanged();
    void fontChanged();
    void alignmentChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QString m_text;
    QFont m_font;
    int m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Laid out lazily: only an overlay that is cut ever asks.
    mutable QRegion m_region;
    mutable bool m_stale = true;
};

} // namespace bk
