#pragma once
// How the window's background work is started: a stackful coroutine of 64 KiB with stack
// unwinding, queued on the given executor (the window's strand, or a report's own strand).
#include <exception>
#include <memory>

#include <boost/asio/spawn.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include "install/constants.h"

// A guard page below the stack turns an overflow into a crash at once instead of a quiet
// overwrite of whatever memory lies next to it.
inline boost::context::protected_fixedsize_stack coroutineStack()
{
    return boost::context::protected_fixedsize_stack(kCoroutineStackSize);
}

template <class Executor, class Function>
void spawnCoroutine(const Executor& executor, Function&& function)
{
    // An exception that escapes the coroutine goes on out of the executor's run(), as it
    // always did: a fault, never swallowed.
    boost::asio::spawn(executor, std::allocator_arg, coroutineStack(), std::forward<Function>(function),
                       [](std::exception_ptr escaped) {
                           if (escaped)
                               std::rethrow_exception(escaped);
                       });
}
