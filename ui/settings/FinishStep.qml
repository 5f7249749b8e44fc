import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// Step 4: the chosen character pulses above the last words.
GreetingStep {
    id: step

    topSpace: 32
    title: "You're All Set!"
    text: "Click your pet to start interacting. You can always change settings later."

    // Decorative and endless, so it stays a plain animation; it runs only while the step shows.
    SequentialAnimation {
        running: step.visible
        loops: Animation.Infinite

        NumberAnimation {
            target: step.picture
            property: "scale"
            from: 1
            to: 1.1
            duration: 750
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: step.picture
            property: "scale"
            from: 1.1
            to: 1
            duration: 750
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }
}
