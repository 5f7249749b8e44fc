#pragma once

#include "FloatingPart.h"
#include "SleepLetter.h"
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Shows one letter over a sleeping pet as a floating picture. Its drift moves the window, and
// its fade picks one of a few pictures (one per visible step of the opacity), so after the first
// cycle a sleeping pet's letters cost a move now and then and no drawing. A floating picture has
// no partial transparency, so the fade thins the letter out pixel by pixel rather than dimming it.
class FloatingSleepLetter : public FloatingPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bk::SleepLetter *letter READ letter WRITE setLetter NOTIFY letterChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY lookChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    // The letter's text box before it drifts, in the pet's box coordinates; the text is left
    // aligned and vertically centred in it.
    Q_PROPERTY(QRectF restRect READ restRect WRITE setRestRect NOTIFY restRectChanged)

public:
    explicit FloatingSleepLetter(QObject *parent = nullptr);

    SleepLetter *letter() const { return m_letter; }
    void setLetter(SleepLetter *letter);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QRectF restRect() const { return m_restRect; }
    void setRestRect(const QRectF &rect);

    // How a letter fades: by its pixels' alpha where the picture is blended with what lies below,
    // else by dropping pixels (an ordered dither), each pixel either transparent or wholly `color`.
    enum class Fade { Blended, Dithered };

    // The letter as the overlay's text places it, in a picture of `size` points, faded to `opacity`.
    static QImage compose(const QString &text, const QFont &font, const QColor &color, QSizeF size,
                          qreal opacity, qreal devicePixelRatio, Fade fade);

signals:
    void letterChanged();
    void lookChanged();
    void restRectChanged();

protected:
    bool ready() const override { return m_letter && !m_restRect.isEmpty(); }
    void present(FloatingPicture &picture) override;

private:
    std::uint64_t lookKey() const;

    QPointer<SleepLetter> m_letter;
    QMetaObject::Connection m_drift;
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    QRectF m_restRect;
    // Everything but the fade that the letter's pictures are drawn from; worked out once, as a
    // font's key is costly.
    std::uint64_t m_lookKey = 0;
};

} // namespace bk
