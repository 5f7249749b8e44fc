#include "Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

namespace bk {

namespace {

bool isGenericFamily(const QString &family)
{
    return family == QLatin1String("sans-serif") || family == QLatin1String("serif") ||
           family == QLatin1String("monospace");
}

} // namespace

QStringList panelFontCandidates()
{
    return {QStringLiteral("Noto Sans"),   QStringLiteral("Cantarell"),   QStringLiteral("Liberation Sans"),
            QStringLiteral("Arimo"),       QStringLiteral("Nimbus Sans"), QStringLiteral("Ubuntu"),
            QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")};
}

QStringList monoFontCandidates()
{
    return {QStringLiteral("SF Mono"),          QStringLiteral("Menlo"),
            QStringLiteral("Monaco"),           QStringLiteral("Courier New"),
            QStringLiteral("Liberation Mono"),  QStringLiteral("Cousine"),
            QStringLiteral("Noto Sans Mono"),   QStringLiteral("Nimbus Mono PS"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
}

QStringList keyCapFontCandidates()
{
    return {QStringLiteral("SFMono-Regular"),   QStringLiteral("Menlo"),
            QStringLiteral("Monaco"),           QStringLiteral("Consolas"),
            QStringLiteral("Liberation Mono"),  QStringLiteral("Courier New"),
            QStringLiteral("Noto Sans Mono"),   QStringLiteral("Nimbus Mono PS"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
}

QStringList colourEmojiFamilies()
{
    return {QStringLiteral("Apple Color Emoji"), QStringLiteral("Segoe UI Emoji"),
            QStringLiteral("Segoe UI Symbol"), QStringLiteral("Noto Color Emoji")};
}

bool familyHasEmojiGlyphs(const QString &family)
{
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(font);
    // A grinning face and a gear: the smileys and the dingbats are where text fonts most often
    // carry outlines of their own.
    return metrics.inFontUcs4(0x1F600) || metrics.inFontUcs4(0x2699);
}

QStringList fallbackChain(const QStringList &candidates)
{
    QStringList installed;
    QStringList generic;
    for (const QString &family : candidates) {
        if (isGenericFamily(family))
            generic << family;
        else if (QFontDatabase::hasFamily(family))
            installed << family;
    }

    QStringList chain;
    for (const QString &family : std::as_const(installed)) {
        if (!familyHasEmojiGlyphs(family)) {
            chain << family;
            break;
        }
    }
    // Without an emoji-free text font the first installed one leads anyway: an emoji font in
    // front would draw digits and some punctuation with its own glyphs.
    if (chain.isEmpty() && !installed.isEmpty())
        chain << installed.first();

    for (const QString &family : colourEmojiFamilies()) {
        if (QFontDatabase::hasFamily(family))
            chain << family;
    }
    for (const QString &family : std::as_const(installed)) {
        if (!chain.contains(family))
            chain << family;
    }
    return chain + generic;
}

void installFontFallbacks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    QFont::insertSubstitutions(QString::fromLatin1(panelFontFamily), fallbackChain(panelFontCandidates()));
    QFont::insertSubstitutions(QString::fromLatin1(monoFontFamily), fallbackChain(monoFontCandidates()));
    QFont::insertSubstitutions(QString::fromLatin1(keyCapFontFamily), fallbackChain(keyCapFontCandidates()));

    // Emoji shown on their own (the reaction bubble, the chat greeting): the colour fonts first,
    // then the panel chain for anything they lack.
    QStringList emoji;
    for (const QString &family : colourEmojiFamilies()) {
        if (QFontDatabase::hasFamily(family))
            emoji << family;
    }
    QFont::insertSubstitutions(QString::fromLatin1(emojiFontFamily),
                               emoji << QString::fromLatin1(panelFontFamily));
}

Fonts::Fonts(QObject *parent) : QObject(parent)
{
    installFontFallbacks();
}

} // namespace bk
