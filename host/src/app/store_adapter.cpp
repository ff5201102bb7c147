/*
 * Forwards get, set and remove to a store that the factory builds on the first call, then turns a
 * successful result into JSON and passes an error's text through unchanged.
 */
#include "app/store_adapter.hpp"

#include "store/secure_store.hpp"

namespace varnel::app {
namespace {

template <typename Result>
std::expected<nlohmann::json, std::string> answer_of(const std::expected<Result, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    return store::to_answer(*result);
}

}  // namespace

SecureStoreAdapter::SecureStoreAdapter(Factory factory) : m_factory(std::move(factory)) {}
// Defined here because the header only forward-declares SecureStore, and unique_ptr needs the
// complete type to delete it.
SecureStoreAdapter::~SecureStoreAdapter() = default;

store::SecureStore& SecureStoreAdapter::store() {
    if (!m_store) m_store = m_factory();
    return *m_store;
}

std::expected<nlohmann::json, std::string> SecureStoreAdapter::get(std::string_view key) {
    return answer_of(store().get(key));
}

std::expected<nlohmann::json, std::string> SecureStoreAdapter::set(std::string_view key,
                                                                   std::string_view value) {
    return answer_of(store().set(key, value));
}

std::expected<nlohmann::json, std::string> SecureStoreAdapter::remove(std::string_view key) {
    return answer_of(store().remove(key));
}

}  // namespace varnel::app
