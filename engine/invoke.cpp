// Calls of script functions: on the UI thread at once; from any other thread queued for the UI
// thread while the caller waits, looking every millisecond, for at most 20 seconds.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/core.h"
#include "engine/headless.h"
#include "platform/timebase.h"

namespace {

constexpr auto invokeWait = std::chrono::seconds(20);
constexpr auto invokePoll = std::chrono::milliseconds(1);
// A shortened time base still gives a busy UI thread this long: a call dropped because a loaded
// machine was slow to schedule the page would be a false failure, not a page that hangs.
constexpr auto invokeWaitFloor = std::chrono::seconds(1);

// The UI thread works on copies: a caller that stopped waiting has already taken its
// arguments and result away.
struct PendingCall {
    engine::ScriptObject* function;
    sciter::value self;
    std::vector<sciter::value> args;
    sciter::value result;
    std::mutex lock;
    bool done = false;
    bool abandoned = false;

    ~PendingCall() { function->release(); }
};

class NativeFunction : public engine::ScriptObject {
public:
    using Body = std::function<sciter::value(std::span<const sciter::value>)>;
    explicit NativeFunction(Body body) : body_(std::move(body)) {}

    bool isFunction() const override { return true; }

    bool call(const VALUE*, UINT argc, const VALUE* argv, VALUE* result) override
    {
        std::vector<sciter::value> args;
        args.reserve(argc);
        for (UINT i = 0; i < argc; ++i)
            args.emplace_back(argv[i]);
        try {
            sciter::value r = body_(args);
            if (result)
                ValueCopy(result, &r);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    Body body_;
};

}  // namespace

UINT ValueInvoke(const VALUE* pval, VALUE* pthis, UINT argc, const VALUE* argv, VALUE* pretval, LPCWSTR16)
{
    if (pretval)
        ValueClear(pretval);
    engine::ScriptObject* function = pval ? engine::ValueObjectData(pval) : nullptr;
    if (!function || !function->isFunction())
        return HV_INCOMPATIBLE_TYPE;

    // Before the engine has a UI thread there is no loop to hand the call to.
    if (!engine::core::uiThreadKnown() || engine::core::onUiThread()) {
        function->call(pthis, argc, argv, pretval);
        return HV_OK;
    }

    function->addRef();
    auto call = std::make_shared<PendingCall>();
    call->function = function;
    if (pthis)
        call->self = sciter::value(*pthis);
    for (UINT i = 0; i < argc; ++i)
        call->args.emplace_back(argv[i]);

    const auto deadline = std::chrono::steady_clock::now() +
                          std::max<std::chrono::nanoseconds>(timebase::scaled(invokeWait), invokeWaitFloor);
    engine::core::postToUi([call] {
        {
            std::lock_guard guard(call->lock);
            if (call->abandoned)
                return;
        }
        std::vector<VALUE> args(call->args.begin(), call->args.end());
        sciter::value result;
        call->function->call(&call->self, static_cast<UINT>(args.size()), args.data(), &result);
        std::lock_guard guard(call->lock);
        call->result = std::move(result);
        call->done = true;
    });

    for (;;) {
        {
            std::lock_guard guard(call->lock);
            if (call->done) {
                if (pretval)
                    ValueCopy(pretval, &call->result);
                return HV_OK;
            }
            // Time is up, or the UI thread dropped the call unrun (engine shut down).
            if (std::chrono::steady_clock::now() >= deadline || call.use_count() == 1) {
                call->abandoned = true;
                return HV_OK;
            }
        }
        std::this_thread::sleep_for(invokePoll);
    }
}

sciter::value engine::makeFunction(std::function<sciter::value(std::span<const sciter::value> args)> body)
{
    sciter::value v;
    engine::ValueObjectSet(&v, new NativeFunction(std::move(body)), UT_OBJECT_FUNCTION);
    return v;
}
