// The update check as the installation page starts it, against a fake update service of
// three loopback TLS hosts.
#include <gtest/gtest.h>

#include <mutex>

#include "net/https.h"
#include "tests/install/update_service.h"

namespace {

using sciter::value;
using testsupport::Clock;
using testsupport::PageResult;
using testsupport::ScriptedResponse;
using testsupport::ServiceHost;
using testsupport::TlsServer;
using testsupport::scripted;
using testsupport::usable;
using namespace std::chrono_literals;

// The 30-second limit as the current time base makes it.
std::chrono::milliseconds scaledLimit()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(timebase::scaled(networkTimeLimit));
}

class CheckTest : public testsupport::UpdateServiceTest {};

class FirstHostTest : public CheckTest {
protected:
    struct Case {
        const char* what;
        ScriptedResponse first;  // the first host's answer in the first attempt; 204 after it
        PageResult page;
        std::size_t firstAsked;
        std::size_t secondAsked;
    };

    // The second host has an answer of its own; the third is never needed.
    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            useHosts();
            hosts[0]->answerChecks({c.first, scripted(204)});
            hosts[1]->answerChecks({usable("2.2")});
            EXPECT_EQ(check(), c.page) << c.what;
            EXPECT_EQ(hosts[0]->checks().size(), c.firstAsked) << c.what;
            EXPECT_EQ(hosts[1]->checks().size(), c.secondAsked) << c.what;
            EXPECT_EQ(hosts[2]->checks().size(), 0u) << c.what;
            settleEvents(c.page.ok ? 1 : 0);
            const std::vector<std::string> expected =
                c.page.ok ? std::vector<std::string>{"check"} : std::vector<std::string>{};
            EXPECT_EQ(testsupport::eventNames(*hosts[0]), expected) << c.what;
        }
    }
};

TEST_F(FirstHostTest, OnlyA200OrA204EndsTheTurnOfTheHosts)
{
    ScriptedResponse tooBig = scripted(200);
    tooBig.generatedSize = 8'388'609;
    ScriptedResponse moved = scripted(301);
    moved.fields = {{"Location", "https://127.0.0.1/api/v1/install"}};
    const std::string body = usable("1.1").body;
    run({
        {"200 usable", usable("1.1"), {true, "1.1"}, 1, 0},
        {"204", scripted(204), {false, ""}, 1, 0},
        {"201", scripted(201, body), {true, "2.2"}, 1, 1},
        {"202", scripted(202, body), {true, "2.2"}, 1, 1},
        {"206", scripted(206, body), {true, "2.2"}, 1, 1},
        {"301, not followed", moved, {true, "2.2"}, 1, 1},
        {"404", scripted(404, body), {true, "2.2"}, 1, 1},
        {"500", scripted(500, body), {true, "2.2"}, 1, 1},
        {"503", scripted(503), {true, "2.2"}, 1, 1},
        {"200 over 8 MiB", tooBig, {true, "2.2"}, 1, 1},
    });
}

// A 200 ends the attempt whatever it holds: a rejected one leads to the next attempt, here a 204.
TEST_F(FirstHostTest, RejectedAnswerFailsTheAttemptWithoutAskingTheNextHost)
{
    ScriptedResponse largest = scripted(200);  // read whole, then rejected: not JSON
    largest.generatedSize = 8'388'608;
    run({
        {"200 of exactly 8 MiB", largest, {false, ""}, 2, 0},
        {"version a number", scripted(200, R"({"url":"https://a/b","args":"","version":3})"), {false, ""}, 2, 0},
        {"without url", scripted(200, R"({"args":"","version":"3"})"), {false, ""}, 2, 0},
        {"args null", scripted(200, R"({"url":"https://a/b","args":null,"version":"3"})"), {false, ""}, 2, 0},
        {"url without ://", scripted(200, R"({"url":"a/b","args":"","version":"3"})"), {false, ""}, 2, 0},
        {"url of another scheme", scripted(200, R"({"url":"ftp://a/b","args":"","version":"3"})"), {false, ""}, 2, 0},
        {"url without path", scripted(200, R"({"url":"https://a","args":"","version":"3"})"), {false, ""}, 2, 0},
        {"url with a line break", scripted(200, R"({"url":"https://a/b\r\nX: 1","args":"","version":"3"})"), {false, ""}, 2, 0},
        {"not JSON", scripted(200, "<html>"), {false, ""}, 2, 0},
        {"empty", scripted(200), {false, ""}, 2, 0},
        {"an array", scripted(200, R"(["https://a/b","","3"])"), {false, ""}, 2, 0},
    });
}

TEST_F(CheckTest, HostsThatCannotBeUsedPassTheTurnToTheNext)
{
    const auto answering = [&](const testsupport::TestCert& cert, auto change) {
        TlsServer::Options options = serving(cert);
        ScriptedResponse answer = usable("1.1");
        change(options, answer);
        auto host = std::make_unique<ServiceHost>(options);
        host->answerChecks({answer});
        return host;
    };
    const auto same = [](TlsServer::Options&, ScriptedResponse&) {};
    struct Case {
        const char* what;
        std::unique_ptr<ServiceHost> first;
        bool secondAsked;
    };
    std::vector<Case> cases;
    cases.push_back({"refuses the connection", std::make_unique<ServiceHost>(), true});
    cases.push_back({"never shakes hands", answering(pki.server, [](auto& o, auto&) { o.handshake = false; }), true});
    cases.push_back({"never answers", answering(pki.server, [](auto&, auto& r) { r.neverAnswer = true; }), true});
    cases.push_back({"header after the limit", answering(pki.server, [](auto&, auto& r) { r.headerDelay = 2 * scaledLimit(); }), true});
    cases.push_back({"close notify never answered",
                     answering(pki.server, [](auto&, auto& r) { r.end = ScriptedResponse::End::IgnoreCloseNotify; }), true});
    cases.push_back({"closes without close notify",
                     answering(pki.server, [](auto&, auto& r) { r.end = ScriptedResponse::End::CloseWithoutNotify; }), false});
    cases.push_back({"chunked, no Content-Length", answering(pki.server, [](auto&, auto& r) {
                         r.length = ScriptedResponse::Length::Chunked;
                         r.pieceSize = 7;
                     }), false});
    cases.push_back({"certificate for another name", answering(pki.otherName, same), true});
    cases.push_back({"self-signed certificate", answering(pki.selfSigned, same), true});
    cases.push_back({"untrusted root", answering(pki.untrustedServer, same), true});
    cases.push_back({"TLS 1.3 only", answering(pki.server, [](auto& o, auto&) { o.tls13Only = true; }), true});

    for (Case& c : cases) {
        useHosts(std::move(c.first));
        hosts[1]->answerChecks({usable("2.2")});
        EXPECT_EQ(check(), (PageResult{true, c.secondAsked ? "2.2" : "1.1"})) << c.what;
        EXPECT_EQ(hosts[1]->checks().size(), c.secondAsked ? 1u : 0u) << c.what;
        EXPECT_EQ(hosts[2]->checks().size(), 0u) << c.what;
    }
}

TEST_F(CheckTest, RequestCarriesTheClientInformationAndTheHostOfEachTurn)
{
    call("setSearch", {value(u"Яндекс")});
    useHosts(nullptr, std::make_unique<ServiceHost>(serving(pki.server), "localhost"));
    hosts[0]->answerChecks({scripted(500)});
    hosts[1]->answerChecks({usable()});
    const std::string body = clientInfoText();
    ASSERT_NE(body.find("Яндекс"), std::string::npos);

    EXPECT_TRUE(check().ok);
    const auto expected = [&](const std::string& host) {
        return "POST /api/v1/install HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nHost: " + host + "\r\n\r\n" + body;
    };
    ASSERT_EQ(hosts[0]->checks().size(), 1u);
    ASSERT_EQ(hosts[1]->checks().size(), 1u);
    EXPECT_EQ(hosts[0]->checks()[0].request.raw, expected("127.0.0.1"));
    EXPECT_EQ(hosts[1]->checks()[0].request.raw, expected("localhost"));
}

TEST_F(CheckTest, UsableAnswerIsKeptAndARejectedOneChangesNothing)
{
    useHosts();
    hosts[0]->answerChecks({usable("3.1")});
    EXPECT_EQ(check(), (PageResult{true, "3.1"}));
    const auto kept = [&] {
        probe().onStrand([] {});
        const Url& url = probe().downloadUrl();
        EXPECT_EQ(url.scheme, "https");
        EXPECT_EQ(url.host, "dl.example");
        EXPECT_EQ(url.port, "8443");
        EXPECT_EQ(url.target, "/π/setup.exe?v=1");
        EXPECT_EQ(probe().installerArgs(), L"--silent --lang=ü");
        EXPECT_EQ(probe().newVersion(), L"3.1");
    };
    kept();

    // Rejected in the first attempt, a 204 in the second: false, and the earlier answer stays.
    hosts[0]->answerChecks({scripted(200, R"({"url":"nowhere","args":"x","version":"9"})"), scripted(204)});
    EXPECT_EQ(check(), (PageResult{false, ""}));
    EXPECT_EQ(hosts[0]->checks().size(), 3u);
    kept();
    settleEvents(1);
    EXPECT_EQ(testsupport::eventNames(*hosts[0]), std::vector<std::string>{"check"});
}

// An address that would carry a header field of its own into the download's request is no
// address: the attempt fails, and the page, told nothing was found, starts no download.
TEST_F(CheckTest, AddressWithALineBreakFailsTheAttemptAndIsNeverSent)
{
    useHosts();
    TlsServer downloadHost(serving(pki.server));
    const std::string url = "https://127.0.0.1:" + downloadHost.portText() + R"(/a.exe\r\nX-Injected: 1)";
    hosts[0]->answerChecks({scripted(200, R"({"url":")" + url + R"(","args":"","version":"3"})"), scripted(204)});

    const PageResult found = check();
    EXPECT_EQ(found, (PageResult{false, ""}));
    EXPECT_EQ(hosts[0]->checks().size(), 2u);
    if (found.ok) {
        std::vector<testsupport::PageCall> calls;
        call("startDownload", {recorder(calls), recorder(calls)});
        waitFor([&] { return !downloadHost.requests().empty(); }, 5s);
    }
    for (const auto& request : downloadHost.requests())
        EXPECT_EQ(request.raw.find("X-Injected"), std::string::npos) << request.raw;
    probe().onStrand([] {});
    EXPECT_EQ(probe().downloadUrl().target, "");
}

TEST_F(CheckTest, DeviceIdOfARejectedAnswerGoesOutWithTheNextAttempt)
{
    useHosts();
    ASSERT_TRUE(probe().clientInfo().get_item("device_id").is_undefined());
    hosts[0]->answerChecks({scripted(200, R"({"device_id":"from-rejected"})"), usable()});
    EXPECT_EQ(check(), (PageResult{true, "2.0.1"}));

    const auto checks = hosts[0]->checks();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].request.body.find("device_id"), std::string::npos);
    EXPECT_NE(checks[1].request.body.find("\"device_id\"\t:\"from-rejected\""), std::string::npos)
        << checks[1].request.body;
    // The usable answer's own "device_id" does not replace the one already taken.
    const value kept = sciter::value::from_string(engine::utf8ToUtf16(clientInfoText())).get_item("device_id");
    EXPECT_EQ(engine::utf16ToUtf8(kept.get_chars()), "from-rejected");
}

TEST_F(CheckTest, OnlyAMissingDeviceIdIsTakenFromTheAnswer)
{
    struct Case {
        const char* what;
        std::u16string before;  // JSON; empty: no member
        std::string answered;   // the answer's member text; empty: none
        std::string after;      // JSON; empty: no member
    };
    const std::vector<Case> cases = {
        {"none, a text", u"", R"("d-1")", R"("d-1")"},
        {"none, an object", u"", R"({"a":1})", R"({"a":1})"},
        {"none, a number", u"", "17", "17"},
        {"none, none", u"", "", ""},
        {"null stays", u"null", R"("d-1")", "null"},
        {"own text stays", u"\"mine\"", R"("d-1")", R"("mine")"},
        {"false stays", u"false", R"("d-1")", "false"},
    };
    for (const Case& c : cases) {
        useHosts();
        std::string body = R"({"url":"https://a/b","args":"","version":"1")";
        if (!c.answered.empty())
            body += R"(,"device_id":)" + c.answered;
        hosts[0]->answerChecks({scripted(200, body + "}")});
        probe().onStrand([&] {
            probe().clientInfo().set_item("device_id", c.before.empty() ? value() : value::from_string(c.before));
        });
        EXPECT_TRUE(check().ok) << c.what;
        std::string after;
        probe().onStrand([&] {
            const value v = probe().clientInfo().get_item("device_id");
            after = v.is_undefined() ? "" : engine::utf16ToUtf8(v.to_string(CVT_JSON_LITERAL));
        });
        const std::string expected =
            c.after.empty() ? "" : engine::utf16ToUtf8(value::from_string(engine::utf8ToUtf16(c.after)).to_string(CVT_JSON_LITERAL));
        EXPECT_EQ(after, expected) << c.what;
    }
}

TEST_F(CheckTest, FiveFailedAttemptsWaitLongerEachTimeThenReportCheckFailed)
{
    timebase::setScale(0.02);  // waits of 100 to 500 ms
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> waits;
    timebase::watchWaits([&](std::chrono::nanoseconds requested) {
        std::lock_guard lock(mutex);
        waits.push_back(requested);
    });
    useHosts();
    Clock::time_point called;
    EXPECT_EQ(check(&called), (PageResult{false, ""}));
    settleEvents(1);
    timebase::watchWaits({});

    // The schedule is what the program asked for; a busy machine only stretches the wall clock.
    const std::vector<std::chrono::nanoseconds> schedule{5s, 10s, 15s, 20s, 25s};
    EXPECT_EQ(waits, schedule);
    for (const auto& host : hosts)
        ASSERT_EQ(host->checks().size(), 5u);
    const auto first = hosts[0]->checks();
    const auto last = hosts[2]->checks();
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::vector<long> gaps;  // from the end of one attempt to the start of the next
    for (std::size_t n = 0; n + 1 < 5; ++n)
        gaps.push_back(ms(first[n + 1].at - last[n].at));
    gaps.push_back(ms(called - last[4].at));
    for (std::size_t n = 0; n < gaps.size(); ++n)
        EXPECT_GE(gaps[n], 100 * long(n + 1) - 5) << "wait " << n + 1;

    EXPECT_EQ(testsupport::eventNames(*hosts[0]), std::vector<std::string>{"check_failed"});
    EXPECT_GE(ms(hosts[0]->events()[0].at - last[4].at), 500 - 5);
}

TEST_F(CheckTest, TwoStartsAreTwoChecksWithTwoAnswers)
{
    useHosts();
    hosts[0]->answerChecks({usable("4.0")});
    std::vector<testsupport::PageCall> a;
    std::vector<testsupport::PageCall> b;
    call("startCheck", {recorder(a)});
    call("startCheck", {recorder(b)});
    ASSERT_TRUE(waitFor([&] { return !a.empty() && !b.empty(); }));
    waitFor([] { return false; }, 50ms);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    for (const auto* calls : {&a, &b}) {
        EXPECT_TRUE((*calls)[0].args[0].get<bool>());
        EXPECT_EQ(engine::utf16ToUtf8((*calls)[0].args[1].get_chars()), "4.0");
        EXPECT_EQ((*calls)[0].thread, uiThread);
    }
    EXPECT_EQ(hosts[0]->checks().size(), 2u);
}

}  // namespace
