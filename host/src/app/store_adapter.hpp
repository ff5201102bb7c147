#pragma once

#include <functional>
#include <memory>

#include "app/store_port.hpp"

namespace varnel::store {
class SecureStore;
}

namespace varnel::app {

// The dispatcher's view of the real secure store, made on first use so that a second start,
// which only hands over, never touches the credential store.
class SecureStoreAdapter final : public StorePort {
public:
    using Factory = std::function<std::unique_ptr<store::SecureStore>()>;
    explicit SecureStoreAdapter(Factory factory);
    ~SecureStoreAdapter() override;

    [[nodiscard]] std::expected<nlohmann::json, std::string> get(std::string_view key) override;
    [[nodiscard]] std::expected<nlohmann::json, std::string> set(std::string_view key,
                                                                 std::string_view value) override;
    [[nodiscard]] std::expected<nlohmann::json, std::string> remove(std::string_view key) override;

private:
    store::SecureStore& store();

    Factory m_factory;
    std::unique_ptr<store::SecureStore> m_store;
};

}  // namespace varnel::app
