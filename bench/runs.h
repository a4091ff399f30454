#pragma once
// The timed runs of one contender in a benchmark: the median and the spread, not only the best.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The middle of the values (the mean of the two middle ones for an even count); 0 for none.
template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? T{} : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Runs {
    std::vector<double> seconds;

    // Times one run of the work.
    void time(const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }

    double median() const { return ::median(seconds); }
    double min() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
    double max() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};
