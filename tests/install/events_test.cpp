// Usage events as they reach the update service: the report's body and where a report stops.
#include <gtest/gtest.h>

#include "install/unix_time.h"
#include "tests/install/update_service.h"

namespace {

using sciter::value;
using testsupport::ScriptedResponse;
using testsupport::ServiceHost;
using testsupport::scripted;
using testsupport::usable;

// Fixture that adds nothing to UpdateServiceTest; every helper used below (call, useHosts, hosts,
// check, settleEvents, clientInfoText) comes from that base.
class EventsTest : public testsupport::UpdateServiceTest {};

TEST_F(EventsTest, ReportIsTheClientInformationWithOneEventAppended)
{
    // Both choices are made before the check, so the report built after it carries them; the
    // expected body is then taken from clientInfoText() rather than spelled out here.
    call("setSearch", {value(u"Bing")});
    call("setAutorun", {value(true)});
    useHosts();
    hosts[0]->answerChecks({usable()});
    // before and after bracket the check and the report, so the event's "ts" must fall between
    // them; the stamps are whole seconds, so a report sent in the same second as either one still
    // passes.
    const std::uint32_t before = unixTimeNow();
    ASSERT_TRUE(check().ok);
    // The argument is the number of reports the test expects to arrive.
    settleEvents(1);
    const std::uint32_t after = unixTimeNow();

    ASSERT_EQ(hosts[0]->events().size(), 1u);
    const testsupport::RecordedRequest report = hosts[0]->events()[0].request;
    EXPECT_EQ(report.raw, "POST /api/v1/event HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(report.body.size()) + "\r\nHost: 127.0.0.1\r\n\r\n" + report.body);

    // Every member of the client information in its order ("device_id" taken from the answer
    // last), then "events" with "event" and "ts" indented by three TABs.
    const value sent = value::from_string(engine::utf8ToUtf16(report.body));
    // The exact second cannot be predicted, so "ts" is read from the report itself and reused in
    // the expected value below.
    const value ts = sent.get_item("events").get_item(0).get_item("ts");
    const auto seconds = static_cast<std::uint32_t>(ts.get<int>());
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    value expected = value::from_string(engine::utf8ToUtf16(clientInfoText()));
    // The last member must already be "dev-42", so the "events" member set below lands after the
    // device id, as the comment above requires.
    ASSERT_EQ(engine::utf16ToUtf8(expected.get_item(expected.length() - 1).get_chars()), "dev-42");
    value event;
    event.set_item("event", value(u"check"));
    event.set_item("ts", ts);
    value events;
    events.set_item(0, event);
    expected.set_item("events", events);
    // Comparing the serialized text rather than the values checks member order and layout as well
    // as content.
    EXPECT_EQ(report.body, engine::utf16ToUtf8(expected.to_string(CVT_SIMPLE)));
    // Pins the layout with a literal (three TABs, a TAB before each colon, CRLF between members,
    // the brace right after the stamp), so a change in how to_string formats fails here even
    // though the equality above would still hold.
    EXPECT_NE(report.body.find("\r\n\t\t\t\"event\"\t:\"check\",\r\n\t\t\t\"ts\"\t:" + std::to_string(seconds) + "}"),
              std::string::npos)
        << report.body;
}

// A 2xx answer ends the report; any other status, an unfollowed redirect or silence moves it to
// the next host. For "500 twice", host 0 answers 500 and host 1 answers 503, so host 2 also
// receives it: {1, 1, 1}.
TEST_F(EventsTest, AnUnsuccessfulAnswerMovesTheReportOnAndASuccessfulOneEndsIt)
{
    // Status 200 that is never sent, so this host can only move the report on by running out of
    // time.
    ScriptedResponse silent = scripted(200);
    silent.neverAnswer = true;
    ScriptedResponse moved = scripted(301);
    // The redirect points back at the same path on loopback; it is not followed, so it counts like
    // any failure.
    moved.fields = {{"Location", "https://127.0.0.1/api/v1/event"}};
    struct Case {
        const char* what;
        ScriptedResponse first;
        ScriptedResponse second;
        std::vector<std::size_t> reached;  // reports received by each host
    };
    const std::vector<Case> cases = {
        {"200", scripted(200), scripted(200), {1, 0, 0}},
        {"204", scripted(204), scripted(200), {1, 0, 0}},
        {"202", scripted(202), scripted(200), {1, 0, 0}},
        {"500", scripted(500), scripted(200), {1, 1, 0}},
        {"404", scripted(404), scripted(200), {1, 1, 0}},
        {"301, not followed", moved, scripted(200), {1, 1, 0}},
        {"no answer within the limit", silent, scripted(200), {1, 1, 0}},
        {"500 twice", scripted(500), scripted(503), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Fresh hosts for each case, so the recorded events start from zero.
        useHosts();
        hosts[0]->answerChecks({usable()});
        hosts[0]->answerEvents({c.first});
        hosts[1]->answerEvents({c.second});
        ASSERT_TRUE(check().ok) << c.what;
        // For {1, 1, 0} the test waits for 2 reports before comparing.
        const std::size_t total = c.reached[0] + c.reached[1] + c.reached[2];
        settleEvents(total);
        std::vector<std::size_t> reached;
        for (const auto& host : hosts)
            reached.push_back(host->events().size());
        // The whole vector is compared, so the number of hosts must match the length of c.reached
        // as well.
        EXPECT_EQ(reached, c.reached) << c.what;
        // The same report goes to each host.
        if (reached[1] == 1) {
            EXPECT_EQ(hosts[1]->events()[0].request.body, hosts[0]->events()[0].request.body) << c.what;
        }
    }
}

TEST_F(EventsTest, AFailedConnectionEndsTheReport)
{
    // The check fails five times (the first host cannot be used, the others answer 500), so
    // that "check_failed" is reported and meets the same first host.
    struct Case {
        const char* what;
        std::unique_ptr<ServiceHost> first;
        std::size_t firstConnections;
    };
    std::vector<Case> cases;
    // A default ServiceHost refuses connections, so host 0 records none at all.
    cases.push_back({"refused", std::make_unique<ServiceHost>(), 0});
    // A certificate for another name lets the connection open and then fail verification, so host
    // 0 counts 6: five check attempts and the one report.
    cases.push_back({"certificate for another name", std::make_unique<ServiceHost>(serving(pki.otherName)), 6});
    for (Case& c : cases) {
        useHosts(std::move(c.first));
        EXPECT_FALSE(check().ok) << c.what;
        // Zero expected reports, so this wait only lets a stray report show up.
        settleEvents(0);
        EXPECT_EQ(hosts[0]->connections(), c.firstConnections) << c.what;  // 5 attempts and the report
        EXPECT_EQ(hosts[1]->checks().size(), 5u) << c.what;
        // Once a connection to host 0 fails, the report stops there and is never passed on to
        // hosts 1 or 2.
        EXPECT_EQ(hosts[1]->events().size(), 0u) << c.what;
        EXPECT_EQ(hosts[2]->events().size(), 0u) << c.what;
    }
}

}  // namespace
