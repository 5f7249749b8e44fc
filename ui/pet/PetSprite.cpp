/*
 * Draws the animated pet as a Qt Quick item, painting as late as possible. Character, state,
 * direction, filter and hue lead to refreshPicture, which redraws the unposed surface and its cell
 * grid; pose and ratio lead to updatePose, which turns that grid into posed cells and marks the
 * shown picture stale. ensureShown then paints, or finds a kept picture, when the scene graph or
 * an accessor asks. One display frame starts the animation clock and timers pace it from there;
 * both rest while the item is hidden, has no frame source or shows an animation that never
 * changes.
 */
#include "PetSprite.h"

#include "SpriteNode.h"
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bk {

PetSprite::PetSprite(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick never calls updatePaintNode.
    setFlag(ItemHasContents);
    setImplicitSize(kSurfaceSize, kSurfaceSize);
    setSize(QSizeF(kSurfaceSize, kSurfaceSize));
    m_surface = QImage(kSurfaceSize, kSurfaceSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory.
    m_surface.fill(Qt::transparent);
    refreshPicture();
}

void PetSprite::setCharacter(const QString &key)
{
    if (key == m_character)
        return;
    m_character = key;
    selectAnimation();
    emit characterChanged();
}

void PetSprite::setPetState(const QString &state)
{
    if (state == m_petState)
        return;
    m_petState = state;
    selectAnimation();
    emit petStateChanged();
}

void PetSprite::setDirection(const QString &direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    refreshPicture();
    emit directionChanged();
}

void PetSprite::setColorFilter(const QString &key)
{
    if (key == m_colorFilter)
        return;
    m_colorFilter = key;
    refreshPicture();
    emit colorFilterChanged();
}

void PetSprite::setRainbowHue(qreal degrees)
{
    if (degrees == m_rainbowHue)
        return;
    m_rainbowHue = degrees;
    refreshPicture();
    emit rainbowHueChanged();
}

void PetSprite::setFrameSource(FrameSource *source)
{
    if (source == m_frameSource)
        return;
    m_frames.cancel();
    m_timer.cancel();
    // Otherwise the end of the old source would later cancel the subscription and timer taken from
    // the new one.
    disconnect(m_frameSourceGone);
    m_frameSource = source;
    if (source)
        m_frameSourceGone = connect(source, &QObject::destroyed, this, [this] {
            m_frames.cancel();
            m_timer.cancel();
            emit frameSourceChanged();
        });
    updateFrameSubscription();
    emit frameSourceChanged();
}

void PetSprite::setDetached(bool detached)
{
    if (detached == m_detached)
        return;
    m_detached = detached;
    // While detached, pose changes just leave m_posedStale set; attaching works them out here in
    // one go. When detaching this does nothing, and update() below gets the node removed.
    updatePose();
    update();
    emit detachedChanged();
}

void PetSprite::setPoseRotation(qreal degrees)
{
    if (degrees == m_pose.rotationDeg)
        return;
    m_pose.rotationDeg = degrees;
    m_posedStale = true;
    updatePose();
    emit poseChanged();
}

void PetSprite::setPoseScaleX(qreal scale)
{
    if (scale == m_pose.scaleX)
        return;
    m_pose.scaleX = scale;
    m_posedStale = true;
    updatePose();
    emit poseChanged();
}

void PetSprite::setPoseScaleY(qreal scale)
{
    if (scale == m_pose.scaleY)
        return;
    m_pose.scaleY = scale;
    m_posedStale = true;
    updatePose();
    emit poseChanged();
}

void PetSprite::setDevicePixelRatio(qreal ratio)
{
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    m_posedStale = true;
    updatePose();
    emit devicePixelRatioChanged();
}

void PetSprite::itemChange(ItemChange change, const ItemChangeData &value)
{
    // Hiding keeps m_lastStep, so showing the item again resumes the running cycle instead of
    // starting a new one.
    if (change == ItemVisibleHasChanged)
        updateFrameSubscription();
    QQuickItem::itemChange(change, value);
}

void PetSprite::selectAnimation()
{
    const QByteArray key = m_character.toUtf8();
    const QByteArray state = m_petState.toUtf8();
    if (m_animation.select(std::string_view(key.constData(), static_cast<std::size_t>(key.size())),
                           animationForStateName(std::string_view(state.constData(),
                                                                  static_cast<std::size_t>(state.size()))))) {
        // A fresh cycle starts its clock on the next display frame.
        m_lastStep.reset();
        // A timer left from the previous animation would still count as active once the new clock
        // has started, and the first change would then come at the old animation's time.
        m_timer.cancel();
        updateFrameSubscription();
        refreshPicture();
    }
}

// Brings the frame subscription and the timer in line with the present state. It can be called at
// any time: whatever is already pending is left alone.
void PetSprite::updateFrameSubscription()
{
    const bool wanted = m_frameSource && isVisible() && m_animation.changesPicture();
    if (!wanted) {
        m_frames.cancel();
        m_timer.cancel();
        return;
    }
    if (!m_lastStep) {
        if (!m_frames.active())
            m_frames = m_frameSource->subscribe([this](double) { onFrame(); });
        return;
    }
    if (m_timer.active())
        return;
    // Shown again after a pause: the frame that fell due meanwhile comes at once.
    const double due = *m_lastStep + animationFrameDuration(m_animation.animation());
    // Rounded up so that the timer does not aim before the due time. With a last step at 1000, a
    // duration of 125.5 and now at 1100, the wait is 26; at 1300 the difference is negative and
    // becomes 0.
    const double wait = std::max(std::ceil(due - m_frameSource->now()), 0.0);
    m_timer = m_frameSource->after(static_cast<int>(wait), [this] { step(); });
}

// The clock runs on the scheduler's time, which a display frame and a timer share.
void PetSprite::onFrame()
{
    // One display frame is enough: with m_lastStep set, updateFrameSubscription goes on to the
    // timer.
    m_frames.cancel();
    if (!m_frameSource)
        return;
    const double now = m_frameSource->now();
    m_animation.advance(now); // starts the clock
    m_lastStep = now;
    updateFrameSubscription();
}

void PetSprite::step()
{
    m_timer.cancel(); // it has fired; the handle only still looks active
    if (!m_frameSource || !m_lastStep)
        return;
    const double now = m_frameSource->now();
    // When the animation has not moved on, m_lastStep stays, and the timer is set again for what
    // is left of the same frame.
    if (m_animation.advance(now)) {
        m_lastStep = now;
        refreshPicture();
    }
    updateFrameSubscription();
}

void PetSprite::refreshPicture()
{
    const SpriteFrame &frame = m_animation.frame();
    // Any direction other than "left" is drawn unmirrored.
    const bool mirrored = m_direction == QLatin1String("left");
    const QByteArray key = m_colorFilter.toUtf8();
    const ColorFilter filter = ColorFilter::forKey(
        std::string_view(key.constData(), static_cast<std::size_t>(key.size())), m_rainbowHue);
    // Setters may call this freely: a change that gives the same frame, mirroring and filter
    // neither repaints nor emits pictureChanged.
    if (m_paintedFrame && *m_paintedFrame == frame && m_paintedMirrored == mirrored &&
        m_paintedFilter == filter)
        return;

    QPainter painter(&m_surface);
    if (mirrored) {
        // The shift and the flip together send x to kSurfaceSize - x, which keeps the mirrored
        // picture on the surface.
        painter.translate(kSurfaceSize, 0);
        painter.scale(-1, 1);
    }
    drawFrame(painter, frame, m_animation.sheet().palette, kCellSize, filter);
    painter.end();

    m_cells = frameCells(frame, m_animation.sheet().palette, filter, mirrored);
    m_paintedFrame = frame;
    m_paintedMirrored = mirrored;
    m_paintedFilter = filter;
    // The fixed seed gives equal pixels the same key on each repaint.
    m_pictureKey = qHashBits(m_surface.constBits(), std::size_t(m_surface.sizeInBytes()), 0x5eed);
    m_posedStale = true;
    updatePose();
    emit pictureChanged();
}

// Works out the posed cells for the current frame, pose and ratio; the picture is painted (or
// found among those kept) only once it is asked for, and only when those cells differ from the
// ones shown. Shown elsewhere, the item has nothing to draw, and waits until it is attached again.
void PetSprite::updatePose()
{
    if (m_detached || !m_posedStale)
        return;
    m_posedStale = false;
    CellGrid posed = poseCells(m_cells, m_pose);
    // A zero, negative, infinite or NaN ratio counts as 1, since ensureShown divides by it.
    const qreal ratio = std::isfinite(m_ratio) && m_ratio > 0 ? m_ratio : 1.0;
    if (ratio == m_posedRatio && posed == m_posed)
        return;
    m_posed = std::move(posed);
    m_posedRatio = ratio;
    m_shownStale = true;
    update();
}

// Leaves the picture for m_posed and m_posedRatio at the front of m_kept, where the accessors and
// updatePaintNode read it. The list runs from the most to the least recently shown.
void PetSprite::ensureShown() const
{
    if (!m_shownStale)
        return;
    m_shownStale = false;
    const qreal ratio = m_posedRatio;
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const Painted &p) { return p.ratio == ratio && p.posed == m_posed; });
    if (kept != m_kept.end()) {
        // Moves the match to the front and keeps the order of the rest: A, B, C with a match on C
        // becomes C, A, B.
        std::rotate(m_kept.begin(), kept, kept + 1);
        return;
    }
    const QImage whole = paintBodyCells(m_posed, ratio);
    const QRect cut = bodyCellsRect(m_posed, ratio);
    // The pivot sits on the box's bottom centre, and the picture shows one texel per device pixel.
    const QPointF corner =
        QPointF(kSurfaceSize / 2.0, kSurfaceSize) - QPointF(bodyLayout(ratio).pivot) / ratio;
    // Turns device pixels into item coordinates. At ratio 2, a rectangle at (10, 20) of 30 x 40
    // pixels lies (5, 10) from the corner and measures 15 x 20.
    const auto toItem = [&](const QRect &pixels) {
        return QRectF(corner + QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
    };
    QRegion region;
    // Rounds outwards, so partly covered units belong to the region: a span from 5.5 to 8.5
    // becomes 5 to 9.
    for (const QRect &pixels : bodyCellsRegion(m_posed, ratio))
        region += toItem(pixels).toAlignedRect();
    Painted painted{m_posed, ratio, whole.copy(cut), toItem(cut), region};
    // The last entry is the one shown longest ago.
    if (m_kept.size() == std::size_t(kKeptPictures))
        m_kept.pop_back();
    m_kept.insert(m_kept.begin(), std::move(painted));
}

const QImage &PetSprite::shownPicture() const
{
    ensureShown();
    return m_kept.front().picture;
}

QRectF PetSprite::shownRect() const
{
    ensureShown();
    return m_kept.front().rect;
}

// Gives the cells for the current pose even while detached, when m_posed stays at the pose from
// before; shownPicture and shownRect keep to that older pose.
CellGrid PetSprite::shownCells() const
{
    return m_detached || m_posedStale ? poseCells(m_cells, m_pose) : m_posed;
}

QRegion PetSprite::drawnRegion() const
{
    if (m_detached)
        return {};
    ensureShown();
    return m_kept.front().region;
}

QSGNode *PetSprite::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (m_detached) {
        // Returning null takes the item's drawing out of the scene; the old node has to be deleted
        // here, or it would leak.
        delete old;
        return nullptr;
    }
    ensureShown();
    const Painted &shown = m_kept.front();
    // A picture shown before keeps its cache key, so going back to it needs no new texture either.
    const bool changed = shown.picture.cacheKey() != m_uploaded;
    m_uploaded = shown.picture.cacheKey();
    return SpriteNode::update(old, window(), shown.picture, changed, shown.rect);
}

} // namespace bk
