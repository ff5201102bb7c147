#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace varnel::platform {

enum class InstanceRole { primary, secondary };

// One running instance per user session. The first process becomes the primary and receives the
// messages of every later start; a later start sends its message and exits.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // Decides the role of this process. Fails when the per-user rendezvous cannot be set up
    // safely (for example a folder owned by someone else).
    [[nodiscard]] virtual std::expected<InstanceRole, std::string> acquire() = 0;

    // Secondary only: delivers one message to the primary.
    [[nodiscard]] virtual std::expected<void, std::string> send_to_primary(std::string_view message) = 0;

    // Primary only: calls the handler on the main loop with every message that arrives.
    virtual void on_message(std::function<void(std::string)> handler) = 0;
};

}  // namespace varnel::platform
