#pragma once
// A fake update service of three loopback hosts, each a TLS server with its own answers for
// the check path and the event path, and an AppWindow whose requests go to them.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/app_fixture.h"
#include "tests/support/tls_server.h"

namespace testsupport {

using Clock = std::chrono::steady_clock;

struct SeenRequest {
    RecordedRequest request;
    Clock::time_point at;
};

// One update host. Each path's answers are given in order; the last one repeats.
class ServiceHost {
public:
    // A host that refuses connections.
    ServiceHost() : port_(std::to_string(TlsServer::closedPort())) {}

    ServiceHost(TlsServer::Options options, std::string name = "127.0.0.1")
        : name_(std::move(name)), server_(std::make_unique<TlsServer>(std::move(options)))
    {
        port_ = server_->portText();
        server_->setHandler([this](const RecordedRequest& request) { return scripted(request); });
    }

    void answerChecks(std::vector<ScriptedResponse> answers) { set(checkAnswers_, nextCheck_, std::move(answers)); }
    void answerEvents(std::vector<ScriptedResponse> answers) { set(eventAnswers_, nextEvent_, std::move(answers)); }

    std::vector<SeenRequest> checks() const { return seen("/api/v1/install"); }
    std::vector<SeenRequest> events() const { return seen("/api/v1/event"); }
    std::size_t connections() const { return server_ ? server_->connections() : 0; }

    UpdateEndpoint endpoint() const { return {name_, "/api/v1/install", port_, "/api/v1/event"}; }

private:
    void set(std::vector<ScriptedResponse>& to, std::size_t& next, std::vector<ScriptedResponse> answers)
    {
        std::lock_guard lock(mutex_);
        to = std::move(answers);
        next = 0;
    }

    ScriptedResponse scripted(const RecordedRequest& request)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({request, Clock::now()});
        std::vector<ScriptedResponse>& answers = request.target == "/api/v1/event" ? eventAnswers_ : checkAnswers_;
        std::size_t& next = request.target == "/api/v1/event" ? nextEvent_ : nextCheck_;
        if (answers.empty())
            return testsupport::scripted(500);
        const ScriptedResponse& r = answers[std::min(next, answers.size() - 1)];
        ++next;
        return r;
    }

    std::vector<SeenRequest> seen(const std::string& target) const
    {
        std::lock_guard lock(mutex_);
        std::vector<SeenRequest> out;
        for (const SeenRequest& s : seen_)
            if (s.request.target == target)
                out.push_back(s);
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<ScriptedResponse> checkAnswers_;
    std::vector<ScriptedResponse> eventAnswers_{testsupport::scripted(200)};
    std::size_t nextCheck_ = 0;
    std::size_t nextEvent_ = 0;
    std::vector<SeenRequest> seen_;
    std::string name_ = "127.0.0.1";
    std::string port_;
    std::unique_ptr<TlsServer> server_;  // last: stops before the state its handler uses
};

// A check answer the program can use.
inline ScriptedResponse usable(const std::string& version = "2.0.1")
{
    return scripted(200, R"({"url":"https://dl.example:8443/π/setup.exe?v=1","args":"--silent --lang=ü",)"
                       R"("version":")" + version + R"(","device_id":"dev-42","extra":[1,2]})");
}

// What the page's startCheck function received.
struct PageResult {
    bool ok = false;
    std::string version;
    bool operator==(const PageResult&) const = default;
};

class UpdateServiceTest : public AppWindowFixture {
protected:
    std::vector<std::unique_ptr<ServiceHost>> hosts;

    void SetUp() override
    {
        AppWindowFixture::SetUp();
        createWindow();
    }

    TlsServer::Options serving(const TestCert& cert) const { return {cert.certPem(), cert.keyPem()}; }

    // Three hosts serving the trusted certificate, unless given otherwise; they become the table.
    void useHosts(std::unique_ptr<ServiceHost> first = nullptr, std::unique_ptr<ServiceHost> second = nullptr)
    {
        hosts.clear();
        hosts.push_back(first ? std::move(first) : std::make_unique<ServiceHost>(serving(pki.server)));
        hosts.push_back(second ? std::move(second) : std::make_unique<ServiceHost>(serving(pki.server)));
        hosts.push_back(std::make_unique<ServiceHost>(serving(pki.server)));
        setUpdateEndpointsForTest({hosts[0]->endpoint(), hosts[1]->endpoint(), hosts[2]->endpoint()});
    }

    // Starts a check as a page does and waits for its one result, which must come on the UI thread.
    PageResult check(Clock::time_point* calledAt = nullptr)
    {
        std::vector<PageCall> calls;
        std::optional<Clock::time_point> at;
        call("startCheck", {engine::makeFunction([&](std::span<const sciter::value> args) {
                 if (!at)
                     at = Clock::now();
                 calls.push_back({std::vector<sciter::value>(args.begin(), args.end()), std::this_thread::get_id()});
                 return sciter::value();
             })});
        EXPECT_TRUE(waitFor([&] { return !calls.empty(); }, std::chrono::seconds(10)));
        // Late reports may still arrive; the page's function is called once only.
        waitFor([] { return false; }, std::chrono::milliseconds(50));
        if (calledAt && at)
            *calledAt = *at;
        if (calls.size() != 1) {
            ADD_FAILURE() << "the page was called " << calls.size() << " times";
            return {};
        }
        const PageCall& c = calls[0];
        EXPECT_EQ(c.thread, uiThread);
        EXPECT_EQ(c.args.size(), 2u);
        if (c.args.size() != 2)
            return {};
        EXPECT_TRUE(c.args[0].is_bool());
        EXPECT_TRUE(c.args[1].is_string());
        return {c.args[0].get<bool>(), engine::utf16ToUtf8(c.args[1].get_chars())};
    }

    // Events are reported on their own: wait until one reached a host, then a little longer
    // so that a report that should have stopped had the time to go on.
    void settleEvents(std::size_t expected)
    {
        waitFor([&] { return eventCount() >= expected; }, std::chrono::seconds(5));
        waitFor([] { return false; }, std::chrono::milliseconds(100));
    }

    std::size_t eventCount() const
    {
        std::size_t n = 0;
        for (const auto& h : hosts)
            n += h->events().size();
        return n;
    }

    // The client information as the check sends it, read while the strand is idle.
    std::string clientInfoText()
    {
        std::string text;
        probe().onStrand([&] { text = engine::utf16ToUtf8(probe().clientInfo().to_string(CVT_SIMPLE)); });
        return text;
    }
};

// The "event" names of the reports a host received.
inline std::vector<std::string> eventNames(const ServiceHost& host)
{
    std::vector<std::string> names;
    for (const SeenRequest& s : host.events()) {
        const sciter::value body = sciter::value::from_string(engine::utf8ToUtf16(s.request.body));
        names.push_back(engine::utf16ToUtf8(body.get_item("events").get_item(0).get_item("event").get_chars()));
    }
    return names;
}

}  // namespace testsupport
