#pragma once
// How the window's background work is started: a stackful coroutine of 64 KiB with stack
// unwinding, queued on the given executor (the window's strand, or a report's own strand).
#include <boost/asio/spawn.hpp>

#include "install/constants.h"

template <class Executor, class Function>
void spawnCoroutine(const Executor& executor, Function&& function)
{
    boost::asio::spawn(executor, std::forward<Function>(function), boost::coroutines::attributes(kCoroutineStackSize));
}
