#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace bk {

// The drift of a letter over a sleeping pet, `elapsedMs` after the letter's own start: a 2 s
// ease-out loop from its place, opaque, to 10 points right, 30 points up and transparent. Before
// its start (negative times) the letter shows at rest.
struct LetterDrift {
    double x = 0;
    double y = 0;
    double opacity = 1;
    friend constexpr bool operator==(const LetterDrift &, const LetterDrift &) = default;
};
LetterDrift sleepLetterDriftAt(double elapsedMs);

// One of the "z" letters over a sleeping pet, as the view binds it. The view model moves it to
// the pose a given time after the pet fell asleep; the letter publishes only what the screen can
// show: its offset in whole device pixels, its opacity in sixteenths. Between two such steps the
// letter's pixels do not change, so the view model can wait for the next visible step instead of
// updating it on every display frame.
class SleepLetter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Letters are made by PetViewModel")
    Q_PROPERTY(qreal driftX READ driftX NOTIFY driftChanged)
    Q_PROPERTY(qreal driftY READ driftY NOTIFY driftChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY driftChanged)

public:
    // The letter's pose reduced to what the screen shows at a pixel ratio.
    struct Key {
        long long x = 0;
        long long y = 0;
        int opacity = kOpacitySteps;
        friend bool operator==(const Key &, const Key &) = default;
    };

    static constexpr double kCycleMs = 2000;
    static constexpr int kOpacitySteps = 16;

    SleepLetter(double delayMs, QObject *parent = nullptr);

    double delay() const { return m_delay; }
    qreal driftX() const { return m_shown.x; }
    qreal driftY() const { return m_shown.y; }
    qreal opacity() const { return m_shown.opacity; }
    Key shownKey() const { return m_key; }

    // What the letter would show `sinceSleepMs` after the pet fell asleep.
    Key keyAt(double sinceSleepMs, double devicePixelRatio) const;
    // Shows that pose; notifies only when the visible pose changes.
    void showAt(double sinceSleepMs, double devicePixelRatio);

signals:
    void driftChanged();

private:
    double m_delay;
    Key m_key;
    LetterDrift m_shown;
};

} // namespace bk
