#pragma once

#include "ActiveWindowWatch.h"
#include "CalendarWatcher.h"
#include "ChatSession.h"
#include "ClickThroughController.h"
#include "FloatingPicture.h"
#include "FrameGate.h"
#include "FrameSource.h"
#include "InsetsWatcher.h"
#include "MonitorWatcher.h"
#include "OllamaModelList.h"
#include "OverlayMode.h"
#include "PetController.h"
#include "PomodoroTimer.h"
#include "Scheduler.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "UiServices.h"
#include "WindowPlatforms.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

namespace bk {

// The one top-level controller of the UI layer. It owns every module for the life of the overlay,
// decides which menu or panel is open, and routes events between the pet, the menus and the
// tools. Modules never know each other: all wiring between them happens here. It also decides
// when the companion steps aside (hidden, with no frame stepped or drawn, while a full-screen
// window is active on its monitor) and when the keyboard goes back to the user's window (a menu
// or panel closed).
class OverlayRoot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The overlay root is created by the host")
    Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY modeChanged)
    Q_PROPERTY(QVariant reaction READ reaction NOTIFY reactionChanged)
    Q_PROPERTY(bool showShortcuts READ showShortcuts WRITE setShowShortcuts NOTIFY showShortcutsChanged)
    Q_PROPERTY(bool awaitingReply READ awaitingReply NOTIFY awaitingReplyChanged)
    Q_PROPERTY(bool fireActive READ fireActive NOTIFY fireChanged)
    Q_PROPERTY(QPointF fireOrigin READ fireOrigin NOTIFY fireChanged)
    Q_PROPERTY(bool fireExtinguishing READ fireExtinguishing NOTIFY fireChanged)
    Q_PROPERTY(QSizeF overlaySize READ overlaySize WRITE setOverlaySize NOTIFY overlaySizeChanged)
    // The monitor the overlay covers, the pet's, in desktop points: where the menus and panels
    // open. Until the monitors are known, the overlay's own area.
    Q_PROPERTY(QRectF screenArea READ screenArea NOTIFY screenAreaChanged)
    Q_PROPERTY(bk::PetController *pet READ pet CONSTANT)
    Q_PROPERTY(bk::FrameSource *frameSource READ frameSource CONSTANT)
    Q_PROPERTY(bk::FloatingPictures *floatingPictures READ floatingPictures CONSTANT)
    Q_PROPERTY(QString character READ character NOTIFY settingsChanged)
    Q_PROPERTY(QVariantMap settings READ settingsMap NOTIFY settingsChanged)
    Q_PROPERTY(bk::ChatSession *chat READ chat CONSTANT)
    // The one work/break timer, counting while the menu is closed too.
    Q_PROPERTY(bk::tools::PomodoroTimer *pomodoro READ pomodoro CONSTANT)
    // The next meeting of the calendar the settings name, for the quick menu.
    Q_PROPERTY(bk::tools::CalendarWatcher *calendar READ calendar CONSTANT)
    // The models installed on the Ollama server the settings name, for the settings views.
    Q_PROPERTY(QStringList installedModels READ installedModels NOTIFY installedModelsChanged)
    // The program's version for the settings panel; empty where the application has none.
    Q_PROPERTY(QString version READ version CONSTANT)
    // The desktop and backend the companion runs with, for the settings panel's footer.
    Q_PROPERTY(QString desktop READ desktop CONSTANT)

public:
    // Without a store the settings stay at their defaults and nothing is saved.
    explicit OverlayRoot(const UiServices &services, std::unique_ptr<SettingsStore> store = nullptr,
                         QObject *parent = nullptr);
    ~OverlayRoot() override;

    // The view the root drives and the window that shows it: click-through tests points against
    // the view and follows the pointer in the window. Called once, before start().
    void attachView(QQuickItem *view, QQuickWindow *window);

    // Starts the modules in their fixed order and asks for what the overlay needs at start. The
    // pet starts once the overlay has a size, which may be later.
    void start();

    PetController *pet() const { return m_pet.get(); }
    FrameSource *frameSource() const { return m_frameSource.get(); }
    FloatingPictures *floatingPictures() const { return m_services.floatingPictures; }
    ChatSession *chat() const { return m_chat.get(); }
    tools::PomodoroTimer *pomodoro() const { return m_pomodoro.get(); }
    tools::CalendarWatcher *calendar() const { return m_calendar.get(); }
    QString character() const { return m_settings.character; }
    QString version() const;
    QString desktop() const { return m_services.desktopLabel; }
    QStringList installedModels() const { return m_ollamaModels ? m_ollamaModels->models() : QStringList(); }
    const Settings &settings() const { return m_settings; }
    QVariantMap settingsMap() const { return settingsToVariantMap(m_settings); }

    // Nothing of the companion shows: a full-screen window is active on its monitor and the
    // settings say to step aside for one.
    bool steppedAside() const { return m_steppedAside; }

    OverlayMode mode() const { return m_mode; }
    QString modeName() const;
    bool menuOpen() const { return m_mode != OverlayMode::None; }
    QVariant reaction() const { return m_reaction.isEmpty() ? QVariant() : QVariant(m_reaction); }
    bool showShortcuts() const { return m_showShortcuts; }
    void setShowShortcuts(bool show);
    bool awaitingReply() const { return m_awaitingReply; }
    bool fireActive() const { return m_fireActive; }
    QPointF fireOrigin() const { return m_fireOrigin; }
    bool fireExtinguishing() const { return m_fireExtinguishing; }
    QSizeF overlaySize() const { return m_overlaySize; }
    void setOverlaySize(QSizeF size);

    // Shows an emoji bubble over the pet. It is cleared 3000 ms later by a timer that is never
    // cancelled, so a newer bubble can be cleared early by an older one's timer.
    void showReaction(const QString &type, const QString &emoji);

    // The program was asked to come forward: the quick menu opens unless a menu or panel is
    // already open, which stays as it is, and the overlay asks for the keyboard either way. A
    // companion that stepped aside comes back for it.
    void openQuickMenu();

    // Callbacks of the views.
    Q_INVOKABLE void petClicked();
    // A press on the pet: a drag or, when released without moving away, a click.
    Q_INVOKABLE void petPressed(QPointF point);
    // The quick menu's Keyboard button.
    Q_INVOKABLE void toggleKeyboard();
    Q_INVOKABLE void petHovered();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void expandChat();
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void closeSettings();
    // A click on the overlay beside the open quick menu.
    Q_INVOKABLE void dismissMenu();
    // Returns whether Escape closed something.
    Q_INVOKABLE bool escapePressed();
    Q_INVOKABLE void lightFire();
    Q_INVOKABLE void fireExtinguished();
    Q_INVOKABLE void send(const QString &text);
    Q_INVOKABLE void selectPrompt(const QString &text);
    // The settings views ask which models the Ollama server at `baseUrl` has.
    Q_INVOKABLE void listInstalledModels(const QString &baseUrl);
    // A colour-filter click in the settings panel: on the pet at once, in the record only on Save.
    Q_INVOKABLE void previewColorFilter(const QString &key);
    // The settings panel's Save: the record is in force at once and written whole.
    Q_INVOKABLE void saveSettings(const QVariantMap &record);
    // The wizard's final step: the mode leaves "onboarding" only once the record is on disk.
    Q_INVOKABLE void completeOnboarding(const QVariantMap &record);

    QRectF screenArea() const;
    // Where the overlay's view lies in its window: the whole desktop, shifted so that the monitor
    // the window covers shows; the window's own area until the monitors are known.
    QRectF viewArea(QSizeF windowSize) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void screenAreaChanged();
    void modeChanged();
    void reactionChanged();
    void showShortcutsChanged();
    void awaitingReplyChanged();
    void fireChanged();
    void overlaySizeChanged();
    void settingsChanged();
    void installedModelsChanged();

private:
    void startPet();
    void applyMonitors();
    // Moves the overlay to the pet's monitor when the pet has gone to another one.
    void followPetMonitor();
    void apply(OverlayEvent event);
    void setMode(OverlayMode mode);
    void requestKeyboard();
    void followFullScreen();
    void setSteppedAside(bool aside, bool activate = false);
    void clearReaction();
    void reportSaveFailure(const QString &reason);

    void sendPetToFire(double x);
    void applyLoadedSettings(const Settings &loaded);
    void onChatLoadingChanged();
    void pomodoroPhaseEnded(tools::PomodoroTimer::Phase ended);

    UiServices m_services;
    // Every module runs on it: frames pass only while the companion shows.
    std::unique_ptr<FrameGate> m_frameGate;
    std::unique_ptr<FrameSource> m_frameSource;
    // Module order matters: each is created after what it uses and destroyed before it.
    std::unique_ptr<InsetsWatcher> m_insets;
    std::unique_ptr<MonitorWatcher> m_monitors;
    std::unique_ptr<PetController> m_pet;
    std::unique_ptr<WindowPlatforms> m_platforms;
    Settings m_settings = defaultSettings;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<ChatSession> m_chat;
    std::unique_ptr<tools::PomodoroTimer> m_pomodoro;
    std::unique_ptr<tools::CalendarWatcher> m_calendar;
    std::unique_ptr<OllamaModelList> m_ollamaModels;
    std::unique_ptr<ClickThroughController> m_clickThrough;
    QPointer<QQuickWindow> m_window;
    OverlayMode m_mode = OverlayMode::None;
    QVariantMap m_reaction;
    bool m_showShortcuts = true;
    bool m_awaitingReply = false;
    bool m_fireActive = false;
    QPointF m_fireOrigin;
    bool m_fireExtinguishing = false;
    QSizeF m_overlaySize;
    // The monitor the overlay was last asked to cover; empty before.
    QRectF m_screenArea;
    bool m_permissionAsked = false;
    bool m_started = false;
    bool m_steppedAside = false;
    // The window was shown when the companion stepped aside, and is to be shown again.
    bool m_windowHidden = false;
    std::vector<TimerHandle> m_reactionClears;
    std::vector<TimerHandle> m_fireTimers;
};

} // namespace bk
