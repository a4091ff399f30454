#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/scratch.h"

namespace {

// The installation calls these from a coroutine with a 64 KiB stack; their buffers sit on it.
// They must fit in 40 KiB, leaving the rest to the coroutine's own frames; a guard page turns an
// overflow into a crash.
TEST(Helpers, FitHalfACoroutineStack)
{
    testsupport::ScratchDir scratch;
    testsupport::ScopedEnv user("XDG_CONFIG_HOME", scratch.path().string());
    testsupport::ScopedEnv tmp("TMPDIR", scratch.path().string());
    namespace ctx = boost::context;
    bool done = false;
    ctx::fiber fiber{std::allocator_arg, ctx::protected_fixedsize_stack(40 * 1024), [&](ctx::fiber&& back) {
                         writeRegString(HKEY_CURRENT_USER, L"Software\\Tavrena Browser", L"v", L"text", false);
                         EXPECT_EQ(readRegString(HKEY_CURRENT_USER, L"Software\\Tavrena Browser", L"v", false), L"text");
                         EXPECT_FALSE(modulePath().empty());
                         EXPECT_FALSE(newTempFilePath().empty());
                         DWORD code = 1;
                         EXPECT_TRUE(runProcess(L"true", L"", code));
                         done = true;
                         return std::move(back);
                     }};
    fiber = std::move(fiber).resume();
    EXPECT_TRUE(done);
}

}  // namespace
