// SPDX-License-Identifier: AGPL-3.0-or-later
// Automation where there is no COM: no class is registered under any name,
// so every creation fails with a reason and nothing is ever running.

#include "lexavo/automation.h"

namespace lexavo::automation {
namespace {

class UnregisteredHost final : public AutomationHost {
public:
    std::vector<Object> running_objects(const std::vector<std::string>&) override { return {}; }
    Object create(const std::string& prog_id) override {
        throw AutomationError("no automation class is registered under " + prog_id +
                              " on this platform");
    }
};

}  // namespace

AutomationHost& system_automation_host() {
    static UnregisteredHost host;
    return host;
}

}  // namespace lexavo::automation
