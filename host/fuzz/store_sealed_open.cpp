// Feeds arbitrary text to the sealed-value opener: it must fail cleanly or open, never crash.
// Half the inputs get a valid sealed prefix so the fuzzer reaches the cipher and UTF-8 checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/sealed_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const varnel::store::StoreKey key = [] {
        varnel::store::StoreKey k{};
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
        return k;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)varnel::store::open_sealed_value(key, text);
    if (size > 0 && data[0] % 2 == 0) {
        // Opening our own sealing of the input must give the input back when it is UTF-8.
        const auto sealed = varnel::store::seal_value(key, text.substr(1));
        if (sealed) {
            const auto opened = varnel::store::open_sealed_value(key, *sealed);
            if (opened && *opened != text.substr(1)) __builtin_trap();
        }
    }
    return 0;
}
