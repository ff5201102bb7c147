/*
 * Declares the Linux implementation of OsInfo, which answers with one OsFacts value.
 */
#pragma once

#include "platform/os_facts.hpp"

namespace varnel::platform::linux_impl {

class UnameOsInfo final : public OsInfo {
public:
    [[nodiscard]] OsFacts facts() override;
};

}  // namespace varnel::platform::linux_impl
