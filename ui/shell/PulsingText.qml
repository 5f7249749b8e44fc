import QtQuick
import Burrowkin.Shell

// Text that breathes while something is pending ("Thinking..."): its opacity falls to 0.5 half
// way through each 2 s cycle and comes back, for as long as it is visible.
Text {
    id: root

    textFormat: Text.PlainText
    font.family: Theme.fontFamily

    SequentialAnimation on opacity {
        running: root.visible
        loops: Animation.Infinite
        alwaysRunToEnd: false

        NumberAnimation {
            from: 1
            to: 0.5
            duration: Theme.pulsePeriod / 2
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.pulseCurve
        }
        NumberAnimation {
            from: 0.5
            to: 1
            duration: Theme.pulsePeriod / 2
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.pulseCurve
        }
    }
}
