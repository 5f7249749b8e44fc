#pragma once

#include "FrameSource.h"
#include "HitTest.h"
#include "SettingsForm.h"
#include "VirtualScheduler.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>

namespace bk {

// The defaults as the views see them, with `changes` laid over.
inline QVariantMap record(const QVariantMap &changes = {})
{
    QVariantMap map{
        {QStringLiteral("ollamaUrl"), QStringLiteral("http://localhost:11434")},
        {QStringLiteral("openaiKey"), QString()},
        {QStringLiteral("claudeKey"), QString()},
        {QStringLiteral("provider"), QStringLiteral("ollama")},
        {QStringLiteral("model"), QStringLiteral("llama3.2")},
        {QStringLiteral("character"), QStringLiteral("sheep")},
        {QStringLiteral("colorFilter"), QStringLiteral("none")},
        {QStringLiteral("personality"), QStringLiteral("friendly")},
        {QStringLiteral("customPrompt"), QString()},
        {QStringLiteral("calendarIcsUrl"), QString()},
        {QStringLiteral("onboardingComplete"), false},
        {QStringLiteral("hideOverFullScreen"), true},
    };
    map.insert(changes);
    return map;
}

// One settings view (a QML file of Burrowkin.Settings) filling an offscreen window, on a
// virtual clock, driven by mouse and keys like a user would.
class SettingsViewFixture {
public:
    SettingsViewFixture(const QString &file, const QVariantMap &properties, QSize size)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Burrowkin/Settings/") + file));
        if (!component.isReady()) {
            error = component.errorString();
            return;
        }
        QVariantMap initial = properties;
        initial.insert(QStringLiteral("frameSource"), QVariant::fromValue(&frames));
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial)));
        if (!view) {
            error = component.errorString();
            return;
        }
        window.resize(size);
        window.setColor(Qt::transparent);
        view->setParentItem(window.contentItem());
        view->setSize(size);
        form = view->findChild<SettingsForm *>();
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        layOut();
    }

    // Polishes the layouts as the next frame would.
    void layOut() { window.grabWindow(); }

    void set(const char *name, const QVariant &value)
    {
        view->setProperty(name, value);
        layOut();
    }

    QQuickItem *item(const QString &name) const { return find(window.contentItem(), name); }
    // The item called `name` inside the one called `within`.
    QQuickItem *item(const QString &within, const QString &name) const
    {
        QQuickItem *outer = item(within);
        return outer ? find(outer, name) : nullptr;
    }
    // A visible item showing `text`, such as a field's label.
    QQuickItem *itemShowing(const QString &text) const { return findText(window.contentItem(), text); }

    // Shown on screen: visible, not faded out, inside the window.
    bool shown(const QString &name) const
    {
        QQuickItem *target = item(name);
        if (!target || !target->isVisible())
            return false;
        for (QQuickItem *up = target; up; up = up->parentItem()) {
            if (up->opacity() <= 0)
                return false;
        }
        const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        return box.intersects(QRectF(QPointF(0, 0), window.size()));
    }

    // Clicks the middle of the item, scrolled into view first as a user would; fails when
    // something else would take the press there.
    bool click(const QString &name)
    {
        QQuickItem *target = item(name);
        if (!target || !target->isVisible())
            return false;
        reveal(target);
        const QPoint at = centre(target);
        QQuickItem *hit = hitTest(window.contentItem(), at).item;
        while (hit && hit != target)
            hit = hit->parentItem();
        if (!hit)
            return false;
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        layOut();
        return true;
    }

    // Opens a drop-down and clicks the choice showing `text`.
    bool choose(const QString &box, const QString &text)
    {
        if (!click(box))
            return false;
        auto *popup = item(box)->property("popup").value<QObject *>();
        if (!popup || !popup->property("visible").toBool())
            return false;
        layOut();
        auto *list = qobject_cast<QQuickItem *>(popup->property("contentItem").value<QObject *>());
        QQuickItem *choice = list ? findText(list, text) : nullptr;
        if (!choice)
            return false;
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre(choice));
        layOut();
        return true;
    }

    // Clicks into a text field, types `text` at its end and, when asked, presses Enter.
    bool type(const QString &field, const QString &text, bool enter = false)
    {
        if (!click(field))
            return false;
        QTest::keyClick(&window, Qt::Key_End);
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        if (enter)
            QTest::keyClick(&window, Qt::Key_Return);
        layOut();
        return true;
    }

    VirtualScheduler scheduler;
    FrameSource frames{scheduler};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    SettingsForm *form = nullptr;
    QString error;
    bool exposed = false;

private:
    // Scrolls every Flickable around `target` so that its middle is in view.
    void reveal(QQuickItem *target)
    {
        for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const qreal middle = target->mapToItem(content, QPointF(0, target->height() / 2)).y();
            const qreal most = std::max(0.0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp(middle - up->height() / 2, 0.0, most));
        }
        layOut();
    }

    static QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        const QList<QQuickItem *> children = root->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *hit = find(child, name))
                return hit;
        }
        return nullptr;
    }

    // The topmost visible item whose `text` is `text` (a delegate's label), or its delegate.
    static QQuickItem *findText(QQuickItem *root, const QString &text)
    {
        const QList<QQuickItem *> children = root->childItems();
        for (QQuickItem *child : children) {
            if (!child->isVisible())
                continue;
            if (child->property("text").toString() == text)
                return child;
            if (QQuickItem *hit = findText(child, text))
                return hit;
        }
        return nullptr;
    }
};

} // namespace bk
