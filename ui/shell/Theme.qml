pragma Singleton
import QtQuick

QtObject {
    readonly property color accent: "#6366f1"
}
