#pragma once

#include "Notifications.h"
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace bk {

// Notifications for tests: records every post and every permission request. A request is not
// answered until the test calls answerPermission, so a test can look at the moment in between;
// the permission state is whatever the test sets (undecided at first, like a fresh install).
class FakeNotifications : public Notifications {
public:
    struct Post {
        QString title;
        QString body;
        bool operator==(const Post &) const = default;
    };

    Permission permission() const override { return m_permission; }
    void requestPermission(std::function<void(Permission)> done) override
    {
        ++permissionRequests;
        m_pending.append(std::move(done));
    }
    void post(const QString &title, const QString &body) override { posts.append({title, body}); }

    void setPermission(Permission permission) { m_permission = permission; }
    // Settles the permission and answers every request made so far.
    void answerPermission(Permission permission)
    {
        m_permission = permission;
        const auto pending = std::exchange(m_pending, {});
        for (const auto &done : pending) {
            if (done)
                done(permission);
        }
    }
    int pendingPermissionRequests() const { return static_cast<int>(m_pending.size()); }

    QList<Post> posts;
    int permissionRequests = 0;

private:
    Permission m_permission = Permission::Undecided;
    QList<std::function<void(Permission)>> m_pending;
};

} // namespace bk
