#pragma once

#include "HostCall.h"
#include "Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace bk {

// A host for tests: records every call (command and arguments) and answers as the test says,
// never inside the call. A call stays pending until the test answers it with `answer`, unless a
// responder is set for its command and a scheduler was given: then the responder's result is
// delivered through the scheduler on its next turn (advance(0)). Like the real host, an answer is
// dropped when the call's context object has been destroyed.
class FakeHost : public HostCall {
public:
    using Responder = std::function<HostResult(const nlohmann::json &args)>;

    struct Call {
        QString command;
        nlohmann::json args;
    };

    explicit FakeHost(Scheduler *scheduler = nullptr) : m_scheduler(scheduler) {}

    void call(const QString &command, const nlohmann::json &args, QObject *context, Completion done) override
    {
        const int index = static_cast<int>(calls.size());
        calls.append({command, args});
        m_pending.push_back({QPointer<QObject>(context), context != nullptr, std::move(done), false});
        const auto responder = m_responders.find(command);
        if (responder != m_responders.end() && m_scheduler) {
            HostResult result = responder->second(args);
            m_timers.push_back(m_scheduler->after(0, [this, index, result] { answer(index, result); }));
        }
    }

    void setResponder(const QString &command, Responder responder)
    {
        m_responders[command] = std::move(responder);
    }

    // Answers call `index`; false when it was answered before or its context is gone.
    bool answer(int index, const HostResult &result)
    {
        if (index < 0 || index >= static_cast<int>(m_pending.size()))
            return false;
        Pending &pending = m_pending[static_cast<std::size_t>(index)];
        if (pending.answered)
            return false;
        pending.answered = true;
        if (pending.watched && !pending.context)
            return false;
        if (pending.done)
            pending.done(result);
        return true;
    }
    bool answerLast(const HostResult &result) { return answer(static_cast<int>(calls.size()) - 1, result); }

    int pendingCount() const
    {
        int count = 0;
        for (const auto &pending : m_pending)
            count += pending.answered ? 0 : 1;
        return count;
    }

    QList<Call> calls;

private:
    struct Pending {
        QPointer<QObject> context;
        bool watched = false;
        Completion done;
        bool answered = false;
    };

    Scheduler *m_scheduler;
    std::map<QString, Responder> m_responders;
    std::vector<Pending> m_pending;
    std::vector<TimerHandle> m_timers;
};

} // namespace bk
