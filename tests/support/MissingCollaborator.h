#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// One collaborator left out of an otherwise full set: its name in the refusal, and how to leave
// it out.
template <typename Environment>
struct LeftOut {
    const char* named;
    std::function<void(Environment&)> leaveOut;
};

// Each case leaves one collaborator out of `full()`: building from the rest has to throw
// std::invalid_argument naming it.
template <typename Environment>
void expectEachMissingOneIsNamed(const std::vector<LeftOut<Environment>>& cases,
                                 const std::function<Environment()>& full,
                                 const std::function<void(Environment)>& build) {
    for (const LeftOut<Environment>& c : cases) {
        Environment env = full();
        c.leaveOut(env);
        try {
            build(std::move(env));
            ADD_FAILURE() << "built without its " << c.named;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.named << ": " << e.what();
        }
    }
}

}  // namespace testing_support
