/*
 * Keeps the quick menu's page, category, text and reply state, and emits a signal only when a
 * value really moves. Opening raises both `open` and `present`; closing lowers only `open`, and
 * motionSettled later resets the page and category and lowers `present`. Page moves check the
 * current page first, then go through setPage. Typed text leaves through submit and ready-made
 * prompts through choosePrompt, each with its own signal.
 */
#include "QuickMenuState.h"

#include "QuickMenuPlacement.h"
#include "QuickPrompts.h"

namespace bk {

namespace {

// These strings are what the `page` property hands to the view, so changing one also changes what
// the view must compare with.
const QString mainPage = QStringLiteral("main");
const QString appsPage = QStringLiteral("apps");
const QString pomodoroPage = QStringLiteral("pomodoro");
const QString calendarPage = QStringLiteral("calendar");
const QString promptsPage = QStringLiteral("prompts");

int categoryCount()
{
    return static_cast<int>(chat::quickPromptCategories().size());
}

} // namespace

QuickMenuState::QuickMenuState(QObject *parent) : QObject(parent), m_page(mainPage) {}

// Samples both derived values before and after the change. When loading rises while a reply is
// already stored, responseShown stays true and only canSend can move. These signals precede the
// caller's own.
template <typename Change> void QuickMenuState::updating(Change change)
{
    const bool wasShown = responseShown();
    const bool couldSend = canSend();
    change();
    if (wasShown != responseShown())
        emit responseShownChanged();
    if (couldSend != canSend())
        emit canSendChanged();
}

void QuickMenuState::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    emit openChanged();
    // Reopening during the closing animation finds `present` still true, so no second
    // presentChanged goes out.
    if (open)
        setPresent(true);
}

void QuickMenuState::motionSettled()
{
    // A motion that settles with the menu open needs no reset; this also keeps the page when the
    // menu was reopened before its exit finished.
    if (m_open)
        return;
    setPage(mainPage);
    setCategory(0);
    setPresent(false);
}

void QuickMenuState::setPresent(bool present)
{
    if (m_present == present)
        return;
    m_present = present;
    emit presentChanged();
}

QVariantList QuickMenuState::categories() const
{
    QVariantList list;
    for (const auto &category : chat::quickPromptCategories())
        list.append(
            QVariantMap{{QStringLiteral("name"), category.name}, {QStringLiteral("icon"), category.icon}});
    return list;
}

QVariantList QuickMenuState::prompts() const
{
    QVariantList list;
    // The index stays in range because setCategory is called only with 0 or with an index that
    // selectCategory has checked.
    for (const auto &prompt : chat::quickPromptCategories()[static_cast<std::size_t>(m_category)].prompts)
        list.append(
            QVariantMap{{QStringLiteral("label"), prompt.label}, {QStringLiteral("text"), prompt.text}});
    return list;
}

void QuickMenuState::setText(const QString &text)
{
    if (m_text == text)
        return;
    updating([&] { m_text = text; });
    emit textChanged();
}

void QuickMenuState::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    updating([&] { m_loading = loading; });
    emit loadingChanged();
}

void QuickMenuState::setLastResponse(const QString &text)
{
    if (m_lastResponse == text)
        return;
    updating([&] { m_lastResponse = text; });
    emit lastResponseChanged();
}

bool QuickMenuState::canSend() const
{
    return !m_loading && !m_text.trimmed().isEmpty();
}

void QuickMenuState::showPrompts()
{
    if (m_page == mainPage)
        setPage(promptsPage);
}

void QuickMenuState::showApps()
{
    if (m_page == mainPage)
        setPage(appsPage);
}

void QuickMenuState::showPomodoro()
{
    if (m_page == appsPage)
        setPage(pomodoroPage);
}

void QuickMenuState::showCalendar()
{
    if (m_page == appsPage || m_page == mainPage)
        setPage(calendarPage);
}

void QuickMenuState::back()
{
    // The calendar goes back to the Apps page even when it was opened from the main page.
    if (m_page == pomodoroPage || m_page == calendarPage)
        setPage(appsPage);
    else if (m_page == appsPage || m_page == promptsPage)
        setPage(mainPage);
}

void QuickMenuState::selectCategory(int index)
{
    if (index >= 0 && index < categoryCount())
        setCategory(index);
}

void QuickMenuState::submit()
{
    if (!canSend())
        return;
    const QString trimmed = m_text.trimmed();
    // The field is emptied before the signal, so the trimmed copy must be taken first; handlers of
    // sendRequested already see an empty text.
    setText(QString());
    emit sendRequested(trimmed);
}

void QuickMenuState::choosePrompt(int index)
{
    // Negative indexes must be refused here: -1 would pass the size check below and turn into a
    // huge value in the cast.
    if (m_loading || index < 0)
        return;
    const auto &prompts = chat::quickPromptCategories()[static_cast<std::size_t>(m_category)].prompts;
    if (index >= static_cast<int>(prompts.size()))
        return;
    emit promptSelected(prompts[static_cast<std::size_t>(index)].text);
}

qreal QuickMenuState::left(qreal anchorX, qreal overlayWidth)
{
    return chat::quickMenuLeft(anchorX, overlayWidth);
}

qreal QuickMenuState::bottomGap(qreal anchorY, qreal overlayHeight)
{
    return chat::quickMenuBottomGap(anchorY, overlayHeight);
}

void QuickMenuState::setPage(const QString &page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit pageChanged();
}

void QuickMenuState::setCategory(int index)
{
    if (m_category == index)
        return;
    m_category = index;
    emit categoryChanged();
}

} // namespace bk
