import QtQuick
import QtQuick.Layouts
import Burrowkin.Shell
import Burrowkin.Settings

// Step 0: the character bobs gently above the greeting.
GreetingStep {
    id: step

    topSpace: 24
    title: "Welcome to Burrowkin"
    text: "Your desktop AI companion is ready to help. Let's get you set up in just a few steps."

    // Decorative and endless, so it stays a plain animation; it runs only while the step shows.
    SequentialAnimation {
        running: step.visible
        loops: Animation.Infinite

        NumberAnimation {
            target: step.picture
            property: "y"
            from: 0
            to: -8
            duration: 1000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: step.picture
            property: "y"
            from: -8
            to: 0
            duration: 1000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }
}
