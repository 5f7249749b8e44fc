#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace bk {

// The three font stacks of the overlay (panels, the quick menu's monospace, key caps) exist as
// virtual family names whose QFont substitutions list the real families in the order Qt should
// try them. Qt 6.4 has no emoji presentation logic: a character is drawn by the first font in
// the chain that has a glyph for it, so a text font that carries monochrome emoji outlines
// (DejaVu has the smileys and many dingbats) would hide the colour emoji font behind it. The
// chain therefore starts with an installed text font that has no emoji, then the colour emoji
// fonts, and only then the remaining text fonts as a last resort for rare symbols.
// installFontFallbacks() registers the chains once per process; the Fonts QML singleton calls it
// on creation, so QML that reads the family names from the Theme always gets them installed.
inline constexpr auto panelFontFamily = "Burrowkin Sans";
inline constexpr auto monoFontFamily = "Burrowkin Mono";
inline constexpr auto keyCapFontFamily = "Burrowkin Key Caps";
inline constexpr auto emojiFontFamily = "Burrowkin Emoji";

// The wanted families of each stack, in preference order, as the design names them plus the
// usual Linux equivalents. Generic names (sans-serif, monospace) stay last.
QStringList panelFontCandidates();
QStringList monoFontCandidates();
QStringList keyCapFontCandidates();
QStringList colourEmojiFamilies();

// Orders the installed families of a candidate list into a fallback chain: the first installed
// family without emoji glyphs, then the installed colour emoji families, then the other
// installed candidates, then the generic names. Needs a QGuiApplication.
QStringList fallbackChain(const QStringList &candidates);

// True when the installed family itself (without Qt's fallback) has a glyph for a common emoji.
bool familyHasEmojiGlyphs(const QString &family);

// Registers the substitution chains of the four virtual families. Idempotent; call it after the
// QGuiApplication exists and before any text in those families is laid out.
void installFontFallbacks();

// The virtual family names for QML (Theme reads them); creating it installs the chains.
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString panel READ panel CONSTANT)
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(QString keyCap READ keyCap CONSTANT)
    Q_PROPERTY(QString emoji READ emoji CONSTANT)
public:
    explicit Fonts(QObject *parent = nullptr);

    QString panel() const { return QString::fromLatin1(panelFontFamily); }
    QString mono() const { return QString::fromLatin1(monoFontFamily); }
    QString keyCap() const { return QString::fromLatin1(keyCapFontFamily); }
    QString emoji() const { return QString::fromLatin1(emojiFontFamily); }
};

} // namespace bk
