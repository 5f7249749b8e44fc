pragma Singleton
import QtQuick
import Burrowkin.Shell

// The overlay's one look: colours, radii, shadows, fonts, text sizes and motion. Widgets read
// these values instead of repeating literals, so a change of the look is a change here.
QtObject {
    // Accent
    readonly property color accent: "#6366f1"
    readonly property color accentDark: "#4f46e5"
    readonly property color accentPale: "#eef2ff"
    readonly property color focusRing: "#a5b4fc"
    readonly property color accentLight: "#818cf8"

    // Grey scale
    readonly property color grey50: "#f9fafb"
    readonly property color grey100: "#f3f4f6"
    readonly property color grey200: "#e5e7eb"
    readonly property color grey300: "#d1d5db"
    readonly property color grey400: "#9ca3af"
    readonly property color grey500: "#6b7280"
    readonly property color grey600: "#4b5563"
    readonly property color grey700: "#374151"
    readonly property color grey800: "#1f2937"

    readonly property color warning: "#f59e0b"
    readonly property color urgent: "#ef4444"
    readonly property color success: "#16a34a"

    readonly property color white: "#ffffff"
    readonly property color borderColor: grey200
    readonly property color placeholderColor: grey400
    readonly property color scrollThumb: "#cbd5e1"

    // Quick-menu text greys
    readonly property color menu222: "#222222"
    readonly property color menu333: "#333333"
    readonly property color menu444: "#444444"
    readonly property color menu555: "#555555"
    readonly property color menu666: "#666666"
    readonly property color menu888: "#888888"
    readonly property color menu999: "#999999"
    readonly property color menuBbb: "#bbbbbb"

    // The accent (99, 102, 241) at the alphas the quick menu uses
    readonly property color accentTint06: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.06)
    readonly property color accentTint08: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.08)
    readonly property color accentTint10: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.1)
    readonly property color accentTint12: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.12)
    readonly property color accentTint20: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.2)
    readonly property color accentTint30: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.3)
    readonly property color accentTint40: Qt.rgba(99 / 255, 102 / 255, 241 / 255, 0.4)

    // Black at the alphas the quick menu uses
    readonly property color shade02: Qt.rgba(0, 0, 0, 0.02)
    readonly property color shade03: Qt.rgba(0, 0, 0, 0.03)
    readonly property color shade04: Qt.rgba(0, 0, 0, 0.04)
    readonly property color shade06: Qt.rgba(0, 0, 0, 0.06)
    readonly property color shade08: Qt.rgba(0, 0, 0, 0.08)
    readonly property color shade10: Qt.rgba(0, 0, 0, 0.1)

    // Panel card: white at 90 %, border #e5e7eb at 60 %
    readonly property color cardColor: Qt.rgba(1, 1, 1, 0.9)
    readonly property color cardBorder: Qt.rgba(229 / 255, 231 / 255, 235 / 255, 0.6)

    // Corner radii; Rectangle clamps a radius to half its smaller side, so radiusFull is round.
    readonly property int radiusSmall: 4
    readonly property int radiusMedium: 8
    readonly property int radiusLarge: 12
    readonly property int radiusXLarge: 16
    readonly property int radiusFull: 9999

    // Box shadows as offset, blur, spread and colour (drawn by BoxShadow)
    readonly property var panelShadow: ({ x: 0, y: 25, blur: 50, spread: -12, color: Qt.rgba(0, 0, 0, 0.25) })
    readonly property var keyboardHelpShadows: [
        { x: 0, y: 10, blur: 15, spread: -3, color: Qt.rgba(0, 0, 0, 0.1) },
        { x: 0, y: 4, blur: 6, spread: -4, color: Qt.rgba(0, 0, 0, 0.1) }
    ]

    // Fonts: virtual families whose fallback chains Fonts installs (text font, then colour emoji)
    readonly property string fontFamily: Fonts.panel
    readonly property string monoFontStack: Fonts.mono
    readonly property string keyCapFontFamily: Fonts.keyCap
    readonly property string emojiFontFamily: Fonts.emoji
    readonly property real panelLineHeight: 1.5

    // Text sizes (px) and their line heights (px)
    readonly property int textSmall: 12
    readonly property int textSmallLine: 16
    readonly property int textBody: 14
    readonly property int textBodyLine: 20
    readonly property int textStepTitle: 18
    readonly property int textStepTitleLine: 28
    readonly property int textPanelTitle: 20
    readonly property int textPanelTitleLine: 28
    readonly property int textBigTitle: 24
    readonly property int textBigTitleLine: 32
    readonly property int textGreeting: 30
    readonly property int textGreetingLine: 36
    readonly property int fine10: 10
    readonly property int fine11: 11
    readonly property int fine12: 12

    readonly property int weightMedium: Font.Medium
    readonly property int weightSemiBold: Font.DemiBold
    readonly property int weightBold: Font.Bold

    // Motion: panels ease over 150 ms, the quick menu's widgets over 200 ms with an overshoot.
    // Curves are Easing.BezierSpline control points (the final point is always 1, 1).
    readonly property int panelDuration: 150
    readonly property var panelCurve: [0.4, 0, 0.2, 1, 1, 1]
    readonly property int menuDuration: 200
    readonly property var overshootCurve: [0.34, 1.56, 0.64, 1, 1, 1]
    readonly property int pulsePeriod: 2000
    readonly property var pulseCurve: [0.4, 0, 0.6, 1, 1, 1]

    // Stacking levels of the overlay's layers, bottom to top
    readonly property int zCampfire: 9998
    readonly property int zPet: 9999
    readonly property int zQuickMenu: 10000
    readonly property int zKeyboardHelp: 10000
    readonly property int zChatPanel: 10001
    readonly property int zSettingsPanel: 10002
    readonly property int zOnboarding: 10003
}
