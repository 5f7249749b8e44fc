#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace bk {

// What the quick menu remembers and decides: which page shows, the selected prompt category, the
// typed text, and when the send box and the prompts may send. The menu lives as long as the
// overlay and keeps this across closing, except that once its closing animation has finished it
// comes back on the main page with the first category (the typed text is kept). The view writes
// `open`, `loading` and `lastResponse` from its inputs and reports when its open/close motion
// comes to rest; it reaches the overlay only through the two send signals and its own.
class QuickMenuState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)
    // Shown: open, or still playing its closing animation.
    Q_PROPERTY(bool present READ isPresent NOTIFY presentChanged)
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(int category READ category NOTIFY categoryChanged)
    // [{name, icon}] in tab order.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    // [{label, text}] of the selected category.
    Q_PROPERTY(QVariantList prompts READ prompts NOTIFY categoryChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool loading READ isLoading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString lastResponse READ lastResponse WRITE setLastResponse NOTIFY lastResponseChanged)
    // The reply area shows while a reply is pending or once there is one.
    Q_PROPERTY(bool responseShown READ responseShown NOTIFY responseShownChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)

public:
    explicit QuickMenuState(QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    bool isPresent() const { return m_present; }
    QString page() const { return m_page; }
    int category() const { return m_category; }
    QVariantList categories() const;
    QVariantList prompts() const;
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    QString lastResponse() const { return m_lastResponse; }
    void setLastResponse(const QString &text);
    bool responseShown() const { return m_loading || !m_lastResponse.isEmpty(); }
    bool canSend() const;

    // Page moves; each one is taken only from the pages it leads away from, so a stray call
    // (a click that lands while the page changes) cannot skip a step.
    Q_INVOKABLE void showPrompts();
    Q_INVOKABLE void showApps();
    Q_INVOKABLE void showPomodoro();
    // From the Apps page or from the main page's calendar badge.
    Q_INVOKABLE void showCalendar();
    // The back arrow: sub-pages of the Apps page go back to it, the others to the main page.
    Q_INVOKABLE void back();
    Q_INVOKABLE void selectCategory(int index);

    // Sends the typed text, trimmed, and empties the field; nothing when it is blank or a reply
    // is pending.
    Q_INVOKABLE void submit();
    // Sends the text of prompt `index` of the selected category, unless a reply is pending: the
    // conversation runs one request at a time.
    Q_INVOKABLE void choosePrompt(int index);
    // The open/close motion came to rest. After a close that is the end of the exit.
    Q_INVOKABLE void motionSettled();

    Q_INVOKABLE static qreal left(qreal anchorX, qreal overlayWidth);
    Q_INVOKABLE static qreal bottomGap(qreal anchorY, qreal overlayHeight);

signals:
    void openChanged();
    void presentChanged();
    void pageChanged();
    void categoryChanged();
    void textChanged();
    void loadingChanged();
    void lastResponseChanged();
    void responseShownChanged();
    void canSendChanged();
    void sendRequested(const QString &text);
    void promptSelected(const QString &text);

private:
    void setPage(const QString &page);
    void setCategory(int index);
    void setPresent(bool present);
    // Runs `change`, then tells the derived values that moved.
    template <typename Change> void updating(Change change);

    bool m_open = false;
    bool m_present = false;
    QString m_page;
    int m_category = 0;
    QString m_text;
    bool m_loading = false;
    QString m_lastResponse;
};

} // namespace bk
