/*
 * Picks the UI source from the build kind and a variable's value that the caller has read.
 */
#include "app/dev_ui.hpp"

#include "app/app_identity.hpp"

namespace varnel::app {

UiSource choose_ui_source(bool development_build, const char* dev_url_variable) {
    // Null, which getenv gives for an unset variable, and an empty text both count as unset.
    const bool variable_set = dev_url_variable != nullptr && dev_url_variable[0] != '\0';
    if (!development_build) {
        if (!variable_set) return {};
        return {"", "[Varnel] VARNEL_DEV_URL ignored: this is a release build, it serves its own UI files"};
    }
    return {variable_set ? std::string(dev_url_variable) : std::string(dev_server_url), ""};
}

}  // namespace varnel::app
