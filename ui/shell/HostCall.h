#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace bk {

// The answer to one host command: a JSON value, or an error string.
struct HostResult {
    bool ok = false;
    nlohmann::json value;
    QString error;

    static HostResult success(nlohmann::json v) { return {true, std::move(v), {}}; }
    static HostResult failure(QString e) { return {false, nullptr, std::move(e)}; }
};

// The only way the UI layer reaches the host: a command name and a JSON object of arguments,
// answered exactly once, later, on the UI thread. The answer is dropped when `context` has been
// destroyed by then, so a module never hears back after it has gone.
class HostCall {
public:
    using Completion = std::function<void(const HostResult &)>;
    virtual ~HostCall() = default;
    virtual void call(const QString &command, const nlohmann::json &args, QObject *context, Completion done) = 0;
};

} // namespace bk
