/*
 * Holds the overlay's state and turns user actions into changes of it. Clicks and panel requests
 * become events: apply() asks nextOverlayMode() for the outcome, and setMode() carries it out,
 * halting the pet for modes other than None. Reactions and the campfire are kept apart from the
 * mode and are timed by the scheduler when there is one. New values are stored before the signals
 * go out, so a handler reads the new state.
 */
#include "OverlayRoot.h"

#include "FrameSource.h"
#include "Notifications.h"
#include "PetController.h"
#include "RandomSource.h"

#include <algorithm>

namespace bk {

namespace {
constexpr int kReactionMs = 3000;
constexpr int kFireWalkDelayMs = 2000;
constexpr int kFireDieDownDelayMs = 5000;
} // namespace

OverlayRoot::OverlayRoot(const UiServices &services, QObject *parent) : QObject(parent), m_services(services)
{
    // The modules, in the order they depend on each other. Without a scheduler and a random
    // source (some tests of the root alone) there is no pet.
    if (m_services.scheduler) {
        m_frameSource = std::make_unique<FrameSource>(*m_services.scheduler);
        if (m_services.random)
            m_pet = std::make_unique<PetController>(*m_services.scheduler, *m_services.random);
    }
}

OverlayRoot::~OverlayRoot() = default;

void OverlayRoot::start()
{
    if (m_pet)
        m_pet->start(m_overlaySize.width(), m_overlaySize.height(), ScreenInsets{});

    // The overlay asks once whether it may post notifications; the answer is kept by the system.
    if (m_services.notifications && !m_permissionAsked &&
        m_services.notifications->permission() == Notifications::Permission::Undecided) {
        // Set before the request goes out, so a further start() does not ask again while the
        // answer is pending.
        m_permissionAsked = true;
        m_services.notifications->requestPermission([](Notifications::Permission) {});
    }
}

QString OverlayRoot::modeName() const
{
    const auto name = overlayModeName(m_mode);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void OverlayRoot::setShowShortcuts(bool show)
{
    if (m_showShortcuts == show)
        return;
    m_showShortcuts = show;
    emit showShortcutsChanged();
}

void OverlayRoot::setOverlaySize(QSizeF size)
{
    if (m_overlaySize == size)
        return;
    m_overlaySize = size;
    if (m_pet)
        m_pet->setOverlaySize(size.width(), size.height());
    emit overlaySizeChanged();
}

void OverlayRoot::apply(OverlayEvent event)
{
    // An empty result means the event has no effect in the current mode; nothing changes and
    // nothing is emitted.
    if (auto next = nextOverlayMode(m_mode, event))
        setMode(*next);
}

void OverlayRoot::setMode(OverlayMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    // Whatever opens halts the pet and keeps it from wandering off while the user reads.
    if (m_mode != OverlayMode::None && m_pet)
        m_pet->stop();
    emit modeChanged();
}

void OverlayRoot::showReaction(const QString &type, const QString &emoji)
{
    m_reaction = QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("emoji"), emoji}};
    emit reactionChanged();
    // Without a scheduler nothing here takes the reaction down again.
    if (!m_services.scheduler)
        return;
    // Finished clear timers are dropped so the list only holds pending ones.
    std::erase_if(m_reactionClears, [](const TimerHandle &h) { return !h.active(); });
    m_reactionClears.push_back(m_services.scheduler->after(kReactionMs, [this] { clearReaction(); }));
}

void OverlayRoot::clearReaction()
{
    if (m_reaction.isEmpty())
        return;
    m_reaction.clear();
    emit reactionChanged();
}

void OverlayRoot::petClicked()
{
    if (m_pet) {
        m_pet->resetIdleTimer();
        // Stopped before the event is applied, so the pet halts even when the click changes no
        // mode.
        m_pet->stop();
    }
    apply(OverlayEvent::PetClick);
}

void OverlayRoot::petHovered()
{
    if (m_pet)
        m_pet->wave();
}

void OverlayRoot::openSettings()
{
    apply(OverlayEvent::OpenSettings);
}

void OverlayRoot::expandChat()
{
    apply(OverlayEvent::ExpandChat);
}

void OverlayRoot::closePanel()
{
    apply(OverlayEvent::ClosePanel);
}

void OverlayRoot::closeSettings()
{
    apply(OverlayEvent::CloseSettings);
}

// A fire counts as active until fireExtinguished(), so a call during the die-down is ignored too.
// The pet sets out after 2000 ms and the die-down begins at 5000 ms; without a scheduler neither
// step happens.
void OverlayRoot::lightFire()
{
    if (m_fireActive)
        return;
    m_fireTimers.clear();
    const double w = m_overlaySize.width();
    const double h = m_overlaySize.height();
    // On a 1000 by 800 overlay the fire lies at y 720 and, without a random source, at x 500; with
    // one, x is drawn between 100 and 900.
    const double x = m_services.random ? m_services.random->uniform(100.0, w - 100.0) : w / 2.0;
    m_fireOrigin = QPointF(x, h - 80.0);
    m_fireActive = true;
    m_fireExtinguishing = false;
    emit fireChanged();
    apply(OverlayEvent::Fire);
    if (!m_services.scheduler)
        return;
    // x is captured by value, so the pet walks to where this fire was lit even if the overlay is
    // resized meanwhile.
    m_fireTimers.push_back(m_services.scheduler->after(kFireWalkDelayMs, [this, x] { sendPetToFire(x); }));
    m_fireTimers.push_back(m_services.scheduler->after(kFireDieDownDelayMs, [this] {
        m_fireExtinguishing = true;
        emit fireChanged();
    }));
}

void OverlayRoot::sendPetToFire(double x)
{
    if (!m_pet)
        return;
    m_pet->setState(QStringLiteral("extinguishing"));
    m_pet->walkTo(x);
}

void OverlayRoot::fireExtinguished()
{
    m_fireActive = false;
    m_fireExtinguishing = false;
    emit fireChanged();
    if (m_pet)
        m_pet->setState(QStringLiteral("idle"));
    m_fireTimers.clear();
}

} // namespace bk
