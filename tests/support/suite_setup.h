#pragma once
// A suite's shared set-up that can fail. gtest reports every test of a suite whose set-up
// failed as skipped, which reads as "cannot run here"; this fails each of them with the reason.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

class SuiteSetUp {
public:
    // Runs the set-up; what it throws is kept as the reason.
    void run(const std::function<void()>& setUp)
    {
        failure_.clear();
        try {
            setUp();
        } catch (const std::exception& e) {
            failure_ = e.what();
        } catch (...) {
            failure_ = "it threw something other than an exception";
        }
    }

    // In each test's SetUp: a fatal failure when the suite's set-up failed, so that the test
    // body does not run and the test is reported failed.
    void check() const
    {
        if (!failure_.empty())
            GTEST_FAIL() << "the suite's set-up failed: " << failure_;
    }

private:
    std::string failure_;
};

// For a set-up: a check that throws with what it says.
inline void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

}  // namespace testsupport
