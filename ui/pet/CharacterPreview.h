#pragma once

#include "ColorFilter.h"
#include <QImage>
#include <QQuickItem>
#include <QString>

namespace bk {

// A still picture of a character: its idle pose painted once into a size by size image with
// cells of size/16 pixels, shown at size by size points without smoothing. The settings panel and
// the onboarding show it at 80, 32 and 24 points, the last with 1.5-pixel cells. `filter` is a CSS
// filter list ("hue-rotate(180deg)"), applied to the picture's colours. It repaints only when the
// character, the size or the filter changes.
class CharacterPreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString character READ character WRITE setCharacter NOTIFY characterChanged)
    Q_PROPERTY(qreal size READ previewSize WRITE setPreviewSize NOTIFY sizeChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    explicit CharacterPreview(QQuickItem *parent = nullptr);

    QString character() const { return m_character; }
    void setCharacter(const QString &key);
    qreal previewSize() const { return m_size; }
    void setPreviewSize(qreal size);
    QString filter() const { return m_filter; }
    void setFilter(const QString &functions);

    // The painted picture, size by size pixels.
    const QImage &surface() const { return m_surface; }

signals:
    void characterChanged();
    void sizeChanged();
    void filterChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void repaint();

    QString m_character = QStringLiteral("sheep");
    qreal m_size = 80;
    QString m_filter;
    QImage m_surface;
    bool m_textureStale = true;
};

} // namespace bk
