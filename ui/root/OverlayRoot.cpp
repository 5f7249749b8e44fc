#include "OverlayRoot.h"

#include "FrameSource.h"
#include "HitTest.h"
#include "Notifications.h"
#include "PetController.h"
#include "RandomSource.h"
#include "Reaction.h"
#include "ScreenLayoutWatch.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <utility>

namespace bk {

namespace {
constexpr int kReactionMs = 3000;
constexpr int kFireWalkDelayMs = 2000;
constexpr int kFireDieDownDelayMs = 5000;
const QString kSaveFailedTitle = QStringLiteral("Settings could not be saved");
const QString kWorkDoneTitle = QStringLiteral("Work session complete!");
const QString kWorkDoneBody = QStringLiteral("Time for a break.");
const QString kBreakOverTitle = QStringLiteral("Break over!");
const QString kBreakOverBody = QStringLiteral("Time to focus.");

// Whether a full-screen window's frame is on `monitor`: it covers the monitor's middle. A frame
// larger than its monitor covers it all the same, and one on the monitor beside it does not.
bool fullScreenOn(const std::optional<QRect> &frame, const QRect &monitor)
{
    return frame && monitor.isValid() && frame->contains(monitor.center());
}
} // namespace

OverlayRoot::OverlayRoot(const UiServices &services, std::unique_ptr<SettingsStore> store, QObject *parent)
    : QObject(parent), m_services(services), m_store(std::move(store))
{
    // The modules, in the order they depend on each other. Without a scheduler and a random
    // source (some tests of the root alone) there is no pet.
    if (m_services.scheduler) {
        // Every module below runs on the gate: timers pass straight through it, display frames
        // only while the companion shows.
        m_frameGate = std::make_unique<FrameGate>(*m_services.scheduler);
        m_services.scheduler = m_frameGate.get();
        m_frameSource = std::make_unique<FrameSource>(*m_services.scheduler);
        if (m_services.host)
            m_insets = std::make_unique<InsetsWatcher>(*m_services.host, *m_services.scheduler);
        if (m_services.random)
            m_pet = std::make_unique<PetController>(*m_services.scheduler, *m_services.random);
        if (m_services.host && m_pet) {
            m_platforms = std::make_unique<WindowPlatforms>(*m_services.host, *m_services.scheduler);
            m_platforms->restWhileQuiet(m_services.windowListWatch);
            // Every world build, the first one included, hands the platforms the new world while
            // the old one is still alive, so they can leave it cleanly.
            connect(m_pet.get(), &PetController::engineChanged, this,
                    [this] { m_platforms->setEngine(m_pet->engine()); });
        }
        if (m_insets && m_pet)
            connect(m_insets.get(), &InsetsWatcher::insetsChanged, m_pet.get(), &PetController::setInsets);
        if (m_services.host) {
            m_monitors = std::make_unique<MonitorWatcher>(*m_services.host);
            connect(m_monitors.get(), &MonitorWatcher::monitorsChanged, this, &OverlayRoot::applyMonitors);
            if (m_services.screenLayoutWatch)
                connect(m_services.screenLayoutWatch, &ScreenLayoutWatch::changed, m_monitors.get(),
                        &MonitorWatcher::refresh);
        }
        if (m_pet && m_services.inputRegion) {
            // Steered from the keyboard, the pet needs the keys with no menu open too.
            connect(m_pet.get(), &PetController::keyboardEnabledChanged, this, [this] {
                m_services.inputRegion->setKeepsKeyboard(m_pet->keyboardEnabled());
            });
        }
        if (m_pet) {
            connect(m_pet.get(), &PetController::positionChanged, this, &OverlayRoot::followPetMonitor);
            connect(m_pet.get(), &PetController::stateChanged, this, &OverlayRoot::followPetMonitor);
        }
        if (m_services.host) {
            m_chat = std::make_unique<ChatSession>(*m_services.host, *m_services.scheduler,
                                                   [this] { return m_settings; });
            connect(m_chat.get(), &ChatSession::isLoadingChanged, this, &OverlayRoot::onChatLoadingChanged);
        }
        m_pomodoro = std::make_unique<tools::PomodoroTimer>(
            *m_services.scheduler, [this](tools::PomodoroTimer::Phase ended) { pomodoroPhaseEnded(ended); },
            m_services.pomodoroWorkSeconds, m_services.pomodoroBreakSeconds);
        if (m_services.host) {
            // Created with no address: the feed is fetched once the stored settings arrive.
            m_calendar = std::make_unique<tools::CalendarWatcher>(*m_services.host, *m_services.scheduler);
        }
    }
    if (m_services.host) {
        m_ollamaModels = std::make_unique<OllamaModelList>(*m_services.host);
        connect(m_ollamaModels.get(), &OllamaModelList::modelsChanged, this,
                &OverlayRoot::installedModelsChanged);
    }
    if (m_services.activeWindowWatch)
        connect(m_services.activeWindowWatch, &ActiveWindowWatch::fullScreenFrameChanged, this,
                &OverlayRoot::followFullScreen);
    connect(this, &OverlayRoot::settingsChanged, this, &OverlayRoot::followFullScreen);
    connect(this, &OverlayRoot::screenAreaChanged, this, &OverlayRoot::followFullScreen);
}

void OverlayRoot::attachView(QQuickItem *view, QQuickWindow *window)
{
    // In keyboard mode the pet sees every key the overlay receives, whichever view has the focus.
    if (window && m_pet)
        window->installEventFilter(m_pet.get());
    // Installed after the pet's, so Escape reaches the open menu before keyboard control.
    if (window)
        window->installEventFilter(this);
    m_window = window;
    followFullScreen();
    if (!m_services.host || !m_services.scheduler || !view)
        return;
    m_clickThrough = std::make_unique<ClickThroughController>(
        *m_services.host, *m_services.scheduler, [view](QPointF point) { return hitTest(view, point); });
    if (m_services.inputRegion) {
        // The window system sends each click where it belongs; nothing follows the pointer.
        m_clickThrough->followInputRegion(m_services.inputRegion);
        return;
    }
    m_clickThrough->restWhileStill(m_services.pointerWatch);
    if (window) {
        m_clickThrough->followPointerIn(window);
        connect(window, &QQuickWindow::frameSwapped, m_clickThrough.get(),
                &ClickThroughController::sceneChanged);
    }
}

OverlayRoot::~OverlayRoot() = default;

void OverlayRoot::start()
{
    m_started = true;
    if (m_insets)
        m_insets->start();
    if (m_monitors)
        m_monitors->start();
    startPet();
    if (m_clickThrough) {
        m_clickThrough->setMenuOpen(menuOpen());
        m_clickThrough->start();
    }

    // The overlay asks once whether it may post notifications, where the platform has such a
    // question at all; the answer is kept by the system. The freedesktop notification service on
    // Linux needs no permission: DBusNotifications reports it granted, so nothing is asked there.
    if (m_services.notifications && !m_permissionAsked &&
        m_services.notifications->permission() == Notifications::Permission::Undecided) {
        m_permissionAsked = true;
        m_services.notifications->requestPermission([](Notifications::Permission) {});
    }
    // The defaults stay in force until the stored settings arrive.
    if (m_store)
        m_store->loadSettings([this](const Settings &loaded) { applyLoadedSettings(loaded); });
}

void OverlayRoot::startPet()
{
    // The window is usually loaded before it is shown and sized: the pet waits for the overlay's
    // real size, since it spawns across the width and lands on a floor at the height.
    if (!m_started || !m_pet || m_overlaySize.isEmpty())
        return;
    m_pet->start(m_overlaySize.width(), m_overlaySize.height(),
                 m_insets ? m_insets->insets() : ScreenInsets{});
}

void OverlayRoot::applyMonitors()
{
    if (m_pet)
        m_pet->setMonitors(m_monitors->monitors());
    followPetMonitor();
    // The desktop's extent may have changed with the monitor the overlay covers staying.
    emit screenAreaChanged();
}

void OverlayRoot::followPetMonitor()
{
    if (!m_monitors || m_monitors->monitors().empty())
        return;
    const std::vector<MonitorArea> &monitors = m_monitors->monitors();
    // An open menu or panel stays where it opened, and a pet in the hand is placed once let go;
    // unless that monitor has gone, when they come along to the pet's.
    const bool areaShown = std::any_of(monitors.begin(), monitors.end(), [this](const MonitorArea &m) {
        return QRectF(m.x, m.y, m.width, m.height) == m_screenArea;
    });
    if (areaShown && (menuOpen() || (m_pet && m_pet->petState() == PetState::Dragging)))
        return;
    const int index = m_pet ? m_pet->monitorIndex() : -1;
    const MonitorArea &monitor = monitors[std::size_t(std::clamp(index, 0, int(monitors.size()) - 1))];
    const QRectF area(monitor.x, monitor.y, monitor.width, monitor.height);
    if (area == m_screenArea)
        return;
    m_screenArea = area;
    emit screenAreaChanged();
    if (m_services.host) {
        const nlohmann::json args{{"x", area.center().x()}, {"y", area.center().y()}};
        m_services.host->call(QStringLiteral("place_overlay"), args, this, [](const HostResult &) {});
    }
}

QRectF OverlayRoot::screenArea() const
{
    return m_screenArea.isEmpty() ? QRectF(QPointF(0, 0), m_overlaySize) : m_screenArea;
}

QRectF OverlayRoot::viewArea(QSizeF windowSize) const
{
    if (m_screenArea.isEmpty() || !m_monitors)
        return {QPointF(0, 0), windowSize};
    double right = 0;
    double bottom = 0;
    for (const MonitorArea &m : m_monitors->monitors()) {
        right = std::max(right, m.right());
        bottom = std::max(bottom, m.bottom());
    }
    return {-m_screenArea.topLeft(), QSizeF(right, bottom)};
}

void OverlayRoot::applyLoadedSettings(const Settings &loaded)
{
    m_settings = loaded;
    emit settingsChanged();
    if (m_calendar)
        m_calendar->setAddress(m_settings.calendarIcsUrl);
    if (m_pet && !m_settings.colorFilter.isEmpty())
        m_pet->setColorFilter(m_settings.colorFilter);
    if (!m_settings.onboardingComplete)
        apply(OverlayEvent::OnboardingNeeded);
}

void OverlayRoot::listInstalledModels(const QString &baseUrl)
{
    if (m_ollamaModels)
        m_ollamaModels->refresh(baseUrl);
}

void OverlayRoot::previewColorFilter(const QString &key)
{
    if (m_pet)
        m_pet->setColorFilter(key);
}

void OverlayRoot::saveSettings(const QVariantMap &record)
{
    m_settings = settingsFromVariantMap(record);
    emit settingsChanged();
    if (m_calendar)
        m_calendar->setAddress(m_settings.calendarIcsUrl);
    // The panel closes as if saved either way and the record stays in force for this run; a
    // failed write is told, or the user would only find out at the next start.
    if (m_store)
        m_store->saveSettings(m_settings, [this](const SettingsStore::SaveResult &result) {
            if (!result.ok)
                reportSaveFailure(result.error);
        });
}

void OverlayRoot::reportSaveFailure(const QString &reason)
{
    if (m_services.notifications)
        m_services.notifications->post(kSaveFailedTitle, reason);
}

void OverlayRoot::completeOnboarding(const QVariantMap &record)
{
    m_settings = settingsFromVariantMap(record);
    emit settingsChanged();
    if (m_calendar)
        m_calendar->setAddress(m_settings.calendarIcsUrl);
    if (!m_store)
        return;
    m_store->saveSettings(m_settings, [this](const SettingsStore::SaveResult &result) {
        // When the file could not be written the wizard stays open, so its button can be pressed again.
        if (!result.ok) {
            reportSaveFailure(result.error);
            return;
        }
        if (m_pet)
            m_pet->setColorFilter(m_settings.colorFilter);
        apply(OverlayEvent::OnboardingComplete);
    });
}

void OverlayRoot::send(const QString &text)
{
    if (m_pet)
        m_pet->resetIdleTimer();
    if (m_chat)
        m_chat->send(text);
}

void OverlayRoot::selectPrompt(const QString &text)
{
    if (m_pet) {
        m_pet->resetIdleTimer();
        m_pet->stop();
    }
    if (m_chat)
        m_chat->send(text);
}

void OverlayRoot::onChatLoadingChanged()
{
    if (m_chat->isLoading()) {
        if (m_pet)
            m_pet->setState(QStringLiteral("talking"));
        if (!m_awaitingReply) {
            m_awaitingReply = true;
            emit awaitingReplyChanged();
        }
        return;
    }
    // A pet that was dragged or put to work meanwhile keeps what it is doing.
    if (m_pet && m_pet->stateName() == QLatin1String("talking"))
        m_pet->setState(QStringLiteral("idle"));
    if (!m_awaitingReply)
        return;
    m_awaitingReply = false;
    emit awaitingReplyChanged();
    if (!m_chat->hasLastResponse())
        return;
    if (const auto reaction = detectReaction(m_chat->lastResponse()))
        showReaction(reaction->type, reaction->emoji);
}

void OverlayRoot::pomodoroPhaseEnded(tools::PomodoroTimer::Phase ended)
{
    if (m_pet)
        m_pet->wave();
    const bool workEnded = ended == tools::PomodoroTimer::Phase::Work;
    // The bubble's own clear comes 3000 ms later, whatever shows then.
    showReaction(QStringLiteral("excited"), workEnded ? QStringLiteral("🎉") : QStringLiteral("💪"));
    // Posted whatever the permission: where it was refused the system drops it.
    if (m_services.notifications)
        m_services.notifications->post(workEnded ? kWorkDoneTitle : kBreakOverTitle,
                                       workEnded ? kWorkDoneBody : kBreakOverBody);
}

QString OverlayRoot::version() const
{
    return QCoreApplication::applicationVersion();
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
    startPet();
    emit overlaySizeChanged();
    // Until the monitors are known the menus and panels lie on the overlay's own area.
    if (m_screenArea.isEmpty())
        emit screenAreaChanged();
}

void OverlayRoot::apply(OverlayEvent event)
{
    if (auto next = nextOverlayMode(m_mode, event))
        setMode(*next);
}

void OverlayRoot::setMode(OverlayMode mode)
{
    if (m_mode == mode)
        return;
    const OverlayMode before = m_mode;
    m_mode = mode;
    // Whatever opens halts the pet and keeps it from wandering off while the user reads.
    if (m_mode != OverlayMode::None && m_pet)
        m_pet->stop();
    // While a menu or panel is open the overlay takes every click.
    if (m_clickThrough)
        m_clickThrough->setMenuOpen(menuOpen());
    // Every menu and panel has a field to type in. The desktop gives the keyboard to the window
    // last clicked, which may be another application's or one of the pet's floating pictures, so
    // the overlay asks for it when one opens, as any popup does.
    if (m_mode != OverlayMode::None)
        requestKeyboard();
    // Closed, the companion gives the keyboard back to the window the user was in, so the next
    // keys (a presenter's next slide) go where they went before the companion took them. Keyboard
    // control keeps it: the pet is steered by those keys.
    if (m_mode == OverlayMode::None && before != OverlayMode::None && m_services.activeWindowWatch &&
        !(m_pet && m_pet->keyboardEnabled()))
        m_services.activeWindowWatch->giveKeyboardBack();
    emit modeChanged();
    // The pet may have been carried to another monitor while the overlay stayed with the menu.
    if (m_mode == OverlayMode::None)
        followPetMonitor();
}

void OverlayRoot::requestKeyboard()
{
    if (m_window && !(m_window->flags() & Qt::WindowDoesNotAcceptFocus))
        m_window->requestActivate();
}

void OverlayRoot::followFullScreen()
{
    // The overlay covers the pet's monitor; both are in desktop points.
    setSteppedAside(
        m_settings.hideOverFullScreen && m_services.activeWindowWatch &&
        fullScreenOn(m_services.activeWindowWatch->fullScreenFrame(), screenArea().toAlignedRect()));
}

// Stepping aside hides the overlay window, which takes the pet's floating pictures with it, and
// closes the frame gate, so nothing is stepped or drawn meanwhile; the timers of the pet's life,
// the pomodoro and the calendar go on. The overlay comes back as it was (the window keeps its
// flags, its place and its shapes, and the platform puts it back on its desktop), shown without
// taking the keyboard from whatever window is active then, unless `activate` asks for it.
void OverlayRoot::setSteppedAside(bool aside, bool activate)
{
    if (m_steppedAside == aside)
        return;
    m_steppedAside = aside;
    if (m_frameGate)
        m_frameGate->setOpen(!aside);
    if (!m_window)
        return;
    if (aside && m_window->isVisible()) {
        m_windowHidden = true;
        m_window->hide();
    } else if (!aside && std::exchange(m_windowHidden, false)) {
        // Qt's own switch for a window shown without being activated (on X11 a user time of 0,
        // which tells the window manager not to give it the focus).
        m_window->setProperty("_q_showWithoutActivating", !activate);
        m_window->show();
    }
}

void OverlayRoot::showReaction(const QString &type, const QString &emoji)
{
    m_reaction = QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("emoji"), emoji}};
    emit reactionChanged();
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
        m_pet->stop();
    }
    apply(OverlayEvent::PetClick);
}

void OverlayRoot::openQuickMenu()
{
    // The user asked for the companion: it comes back over the full-screen window, which stops
    // being the active one as the overlay takes the keyboard.
    if (m_steppedAside)
        setSteppedAside(false, true);
    if (m_pet)
        m_pet->resetIdleTimer();
    const OverlayMode before = m_mode;
    apply(OverlayEvent::OpenQuickMenu);
    // An opening asked for the keyboard already; what was open before may have lost it since.
    if (m_mode == before)
        requestKeyboard();
}

void OverlayRoot::petPressed(QPointF point)
{
    if (m_pet)
        m_pet->onPointerDown(point, [this] { petClicked(); });
}

void OverlayRoot::toggleKeyboard()
{
    if (!m_pet)
        return;
    const bool wasOn = m_pet->keyboardEnabled();
    m_pet->toggleKeyboard(!wasOn);
    if (!wasOn)
        setShowShortcuts(true);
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

void OverlayRoot::dismissMenu()
{
    apply(OverlayEvent::DismissMenu);
}

bool OverlayRoot::escapePressed()
{
    // Escape lets go of what a popup holds: the quick menu closes, the chat panel closes as its
    // close button does. The settings and the wizard wait for their own buttons.
    if (m_mode == OverlayMode::Toolbar) {
        dismissMenu();
        return true;
    }
    if (m_mode == OverlayMode::Panel) {
        closePanel();
        return true;
    }
    return false;
}

bool OverlayRoot::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        escapePressed())
        return true;
    return QObject::eventFilter(watched, event);
}

void OverlayRoot::lightFire()
{
    if (m_fireActive)
        return;
    m_fireTimers.clear();
    // On the pet's monitor, the one the overlay shows.
    const QRectF area = screenArea();
    const double x = m_services.random ? m_services.random->uniform(area.left() + 100.0, area.right() - 100.0)
                                       : area.center().x();
    m_fireOrigin = QPointF(x, area.bottom() - 80.0);
    m_fireActive = true;
    m_fireExtinguishing = false;
    emit fireChanged();
    apply(OverlayEvent::Fire);
    if (!m_services.scheduler)
        return;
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
