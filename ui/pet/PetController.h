#pragma once

#include "PetAction.h"
#include "PetState.h"
#include "PhysicsWorld.h"
#include "Scheduler.h"
#include "ScreenInsets.h"

#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QKeyEvent;

namespace bk {

class RandomSource;

// The pet: its physics world and body, its state and the small life it leads on its own. The
// controller steps the world once per display frame (paced by a StepClock), runs the after-step
// routine with the pet's state, facing and horizontal drive, and publishes position, velocity,
// facing and state for the view. Three loops run on the Scheduler beside the physics: the action
// loop (walk, wait, jump, wave, now and then a trip), the idle animations and the sleep rule. The
// overlay root steers the pet through setState, resetIdleTimer, stop, wave, walkTo and
// setColorFilter. The world is rebuilt, with a freshly spawned pet, whenever the top or bottom
// inset changes; state, facing, drive, jump count and every timer survive the rebuild, and
// engineChanged tells the window platforms to move into the new world.
//
// The user handles the pet here too. A press on the pet pauses its life for five seconds; a
// press that moves 10 px away picks the pet up on a soft spring in the world, and the release
// drops or throws it with the speed it has; a press released closer is a click. In keyboard mode
// key presses and releases steer the pet like a platform-game character: walk, run, moonwalk,
// double jump with short hops, and trip. Key events arrive through keyPressed/keyReleased, or
// through the controller installed as an event filter on the overlay window.
class PetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pet controller is created by the overlay root")
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
    Q_PROPERTY(QPointF velocity READ velocity NOTIFY velocityChanged)
    Q_PROPERTY(QString direction READ directionName NOTIFY directionChanged)
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString colorFilter READ colorFilter NOTIFY colorFilterChanged)
    Q_PROPERTY(bool keyboardEnabled READ keyboardEnabled NOTIFY keyboardEnabledChanged)
    Q_PROPERTY(bool placed READ placed NOTIFY placedChanged)

public:
    static constexpr double kWalkSpeed = 2.0;   // px per step
    static constexpr double kWalkToSpeed = 3.0; // walkTo goes at 1.5 times walking speed
    static constexpr double kJumpSpeed = -15.0;
    static constexpr double kArrivalDistance = 40.0;
    static constexpr double kTripChance = 0.08;
    static constexpr int kFirstActionMs = 2000;
    static constexpr int kSleepCheckMs = 5000;
    static constexpr double kSleepAfterMs = 60000.0;
    static constexpr int kWalkCheckMs = 50;
    static constexpr double kDragThreshold = 10.0;
    static constexpr int kPressPauseMs = 5000;
    static constexpr double kRunFactor = 2.0;
    static constexpr double kMoonwalkFactor = 0.8;
    static constexpr int kMaxJumps = 2;
    static constexpr int kShortJumpCutMs = 100;
    static constexpr int kKeyPauseMs = 5000;

    PetController(Scheduler &scheduler, RandomSource &random, QObject *parent = nullptr);
    ~PetController() override;

    // Builds the world for an overlay of width x height at the given insets, starts stepping and
    // starts the three behaviour loops. Later calls do nothing. So does a call for an overlay of
    // no area: a pet spawned across a width of 0 would fall in at the left edge of the screen.
    void start(double width, double height, const ScreenInsets &insets);
    // The overlay's new size: floor and ceiling follow, the pet and the platforms stay. A size of
    // no area is ignored; the world keeps the last real one.
    void setOverlaySize(double width, double height);
    // New work-area insets: a change of top or bottom rebuilds the world; left and right are kept
    // but move nothing. Insets that leave no room for the pet between ceiling and floor (a work
    // area of another screen, an overlay shrunk under them) are not used: the world then lies
    // between the overlay's own edges, until the insets fit again.
    void setInsets(const ScreenInsets &insets);
    // The desktop's monitors, the first being where a new pet falls in. Once given they make the
    // world (the overlay's size and the insets then move nothing): a floor under each monitor's
    // own work area. A change of the monitors themselves keeps the pet where it is when it is
    // still on one, and otherwise lets it fall in on the first; a change of work areas alone
    // rebuilds the world as new insets do, and so does the first layout given. An empty list goes
    // back to the overlay's size.
    void setMonitors(std::vector<MonitorArea> monitors);
    const std::vector<MonitorArea> &monitors() const { return m_monitors; }
    // The monitor the pet's centre is on, or the nearest one; -1 without a world.
    int monitorIndex() const;
    ScreenInsets insets() const { return m_insets; }

    // The world, for the window platforms. Null until start; replaced by every rebuild.
    PhysicsWorld *engine() const { return m_world.get(); }

    QPointF position() const { return m_position; }
    // Whether `position` is the pet's place in a world: false until the first step, while the
    // published values are still the start values that no world has put the pet at.
    bool placed() const { return m_placed; }
    QPointF velocity() const { return m_velocity; }
    Facing direction() const { return m_direction; }
    QString directionName() const;
    PetState petState() const { return m_state; }
    QString stateName() const;
    QString colorFilter() const { return m_colorFilter; }
    double horizontalDrive() const { return m_horizontalDrive; }
    int jumpCount() const;
    bool onGround() const { return m_world && m_world->onGround(); }

    // Sets the state at once and publishes it. A name that is no pet state leaves the state as it
    // is: the state is an enumeration, so there is nothing else it could become.
    Q_INVOKABLE void setState(const QString &name);
    void setPetState(PetState state);
    // Counts as user activity for the sleep rule and wakes a sleeping pet.
    Q_INVOKABLE void resetIdleTimer();
    // Halts the pet and keeps its action loop quiet for a minute; talking and sleeping go on.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void wave();
    // Walks toward x until within 40 px of it. The direction is chosen once, and the arrival check
    // outlives stop(): only arriving, or a later walkTo, ends it.
    Q_INVOKABLE void walkTo(double x);
    // Any name is accepted; the view decides what it looks like.
    Q_INVOKABLE void setColorFilter(const QString &name);
    // The action loop chooses nothing for ms from now; the drive stops.
    void pauseBehaviour(int ms);

    // A press on the pet at point (overlay coordinates). Until pointerReleased, pointerMoved drags
    // the pet once the pointer is 10 px away; a release before that calls onClick. Without a world
    // the press only wakes the pet and pauses its life: no drag, no click.
    void onPointerDown(QPointF point, std::function<void()> onClick);
    // The same for callers that cannot pass a callback: the click is reported by clicked().
    Q_INVOKABLE void pointerPressed(QPointF point);
    // Pointer moves and the release count only between a press and its release, wherever the
    // pointer is. The release point does not move the pet: it keeps the speed it has.
    Q_INVOKABLE void pointerMoved(QPointF point);
    Q_INVOKABLE void pointerReleased(QPointF point);
    // The current or last press turned into a drag.
    Q_INVOKABLE bool didDrag() const { return m_didDrag; }

    bool keyboardEnabled() const { return m_keyboardEnabled; }
    // Switching keyboard mode off forgets the held keys and stops the pet.
    Q_INVOKABLE void toggleKeyboard(bool on);
    // A key went down or up. key is the value the key produces ("a", " ") or its name
    // ("arrowleft", "shift"), in any case; shift and alt tell whether those modifiers were down.
    // Nothing happens while keyboard mode is off; a key already held (auto-repeat) is no new press.
    Q_INVOKABLE void keyPressed(const QString &key, bool shift, bool alt);
    Q_INVOKABLE void keyReleased(const QString &key, bool shift, bool alt);
    // The name keyPressed expects for a Qt key and the text it produced; empty when the key has
    // none (a dead key, a bare modifier without a name here).
    static QString keyName(int qtKey, const QString &text);
    // Feeds a key event through the rules above. Auto-repeated events are dropped: on X11 a held
    // key repeats as release-press pairs, which would otherwise read as fresh presses.
    void handleKeyEvent(const QKeyEvent &event);
    // Installed on the overlay window, the controller sees every key event the window receives,
    // whichever item has the focus. The event is never consumed: typed text still reaches its field.
    bool eventFilter(QObject *watched, QEvent *event) override;
    const QSet<QString> &heldKeys() const { return m_heldKeys; }
    // The pet faces away from where it walks; the per-step facing rule rests meanwhile.
    bool moonwalking() const { return m_moonwalk; }

    // Whether the world is being stepped; a pet at rest stops taking display frames.
    bool stepping() const { return m_frame.active(); }
    // The pet is walking back from beyond an edge of the overlay, where it had come to rest.
    bool returning() const { return m_returning; }

signals:
    void positionChanged();
    void velocityChanged();
    void directionChanged();
    void stateChanged();
    void colorFilterChanged();
    void engineChanged();
    void keyboardEnabledChanged();
    void placedChanged();
    // A press through pointerPressed was released without dragging.
    void clicked();

private:
    // The top and bottom insets the world is built with.
    struct WorkArea {
        double top = 0;
        double bottom = 0;
    };
    WorkArea workArea() const;
    void wake();
    void setWorldVelocity(Vec2 velocity);
    // `keep` puts the new pet where the old one was, at its speed, instead of spawning it.
    void buildWorld(std::optional<Spawn> keep = std::nullopt);
    void onFrame(double timestamp);
    void stepOnce();
    void setDirection(Facing facing);
    // A pet at rest with more than half of its box beyond an edge of the overlay walks back until
    // the box is wholly inside. Called whenever the pet may have come to rest, and does nothing
    // while the user holds or steers it, or while a held or transient state keeps it busy.
    void returnIfLost();
    void endReturnOnceInside();
    // Every setter of the drive goes through here: any drive that is not a moonwalk recompute
    // ends the moonwalk.
    void setDrive(double drive);
    void recomputeDrive(bool shiftDown, bool altDown);
    bool held(const char *key) const;

    void scheduleAction(int ms);
    void actionTick();
    // A loop that has found itself paused or the pet busy looks again on whole seconds from its
    // first look; only the looks that can find it free are waited for: the first one at or after
    // the pause's end, and none while the state keeps the loop waiting (its end sets the next).
    void waitForAction();
    void runAction(PetAction action);
    void scheduleIdleAnimation();
    void idleAnimationTick();
    // The sleep rule looks every 5 s from the start. Its timer is set only for the look that will
    // put an idle pet to sleep, and set again whenever the state or the last activity changes.
    void scheduleSleepCheck();
    void sleepCheck();
    // Sets `timer` to run `look` at scheduler time `at`, unless it is set for that time already.
    void lookAt(TimerHandle &timer, std::optional<double> &due, double at, std::function<void()> look);
    void walkCheck();
    // Ends a transient state after ms, but only if nothing has set another state meanwhile.
    void endTransientLater(PetState transient, int ms);
    // A one-shot timer that nothing cancels before it runs (except the controller's end).
    void oneShot(int ms, std::function<void()> callback);

    Scheduler &m_scheduler;
    RandomSource &m_random;
    bool m_started = false;
    double m_width = 0;
    double m_height = 0;
    ScreenInsets m_insets;
    std::vector<MonitorArea> m_monitors;
    std::unique_ptr<PhysicsWorld> m_world;
    StepClock m_clock;

    QPointF m_position{200, 0};
    bool m_placed = false;
    QPointF m_velocity;
    Facing m_direction = Facing::Right;
    PetState m_state = PetState::Falling;
    QString m_colorFilter = QStringLiteral("none");
    double m_horizontalDrive = 0;

    double m_pausedUntil = 0;
    double m_lastActivityAt = 0;
    std::optional<double> m_walkTarget;

    bool m_pressActive = false;
    bool m_didDrag = false;
    QPointF m_pressPoint;
    bool m_dragSpring = false;
    QPointF m_dragAnchor;
    std::function<void()> m_onClick;

    bool m_keyboardEnabled = false;
    QSet<QString> m_heldKeys;
    bool m_keyboardDriving = false;
    bool m_moonwalk = false;
    // The drive is the walk back from beyond an edge; any other setter of the drive ends it.
    bool m_returning = false;

    // Declared after the world so that they are cancelled before it goes.
    TimerHandle m_frame;
    // Steps in a row that left the pet standing still; past a few the world stops stepping.
    static constexpr int kRestingStepsBeforeSleep = 10;
    int m_restingSteps = 0;
    Vec2 m_lastStepPosition;
    double m_startedAt = 0;
    TimerHandle m_actionTimer;
    // When a waiting action loop first looked; none while it is not waiting.
    std::optional<double> m_waitingSince;
    std::optional<double> m_nextLook; // when m_actionTimer is set for a waiting loop's look
    TimerHandle m_idleTimer;
    TimerHandle m_sleepTimer;
    std::optional<double> m_nextSleepCheck;
    TimerHandle m_walkCheck;
    TimerHandle m_shortJumpCut;
    std::map<std::uint64_t, TimerHandle> m_oneShots;
    std::uint64_t m_nextOneShot = 1;
};

} // namespace bk
