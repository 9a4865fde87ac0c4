/*
 * Drives a HealthChecker through scripted graph histories and compares the problems it reports,
 * and their times, with expected lines. topic(), node() and node_removed() build graph events from
 * full node names; Scenario stamps them with seconds counted from kT0 and hands them to the
 * checker, then until() moves the checker's clock and turns the events it has gathered into text.
 * Some tests also read standing() for the severity and detail of what still holds. The tests feed
 * events in time order, and each scenario has its own checker, so no state passes between them.
 */
#include "health/health_checker.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/qos_profiles.hpp"

namespace vellumor {
namespace {

constexpr std::uint64_t kT0 = 1'700'000'000'000;  // a moment; the tests count seconds from it
// Milliseconds, with any smaller fraction cut off: at(4.9) is kT0 + 4900.
constexpr std::uint64_t at(double seconds) { return kT0 + static_cast<std::uint64_t>(seconds * 1000); }

QosProfile qos(QosReliability reliability = QosReliability::Reliable,
               QosDurability durability = QosDurability::Volatile) {
  return testing_support::keep_last_qos(reliability, durability);
}

struct End {
  std::string node;  // "/ns/name"
  // The qualified name is needed because the member qos hides the function of the same name inside
  // this struct.
  QosProfile qos = vellumor::qos();
  std::string type = "std_msgs/msg/String";
};

// Splits at the last slash: "/robot/camera" gives name "camera" in namespace "/robot". A node in
// the root, such as "/talker", has its slash at 0, where the substring would be empty, so the
// namespace is spelled "/".
EndpointInfo endpoint(const End& end) {
  const auto slash = end.node.rfind('/');
  return {end.node.substr(slash + 1), slash == 0 ? "/" : end.node.substr(0, slash), end.type, end.qos};
}

// States all the endpoints a topic has at that moment. To change a topic, a test sends it again
// with the new lists, and an endpoint left out of them has gone.
GraphEvent topic(const std::string& name, std::initializer_list<End> pubs, std::initializer_list<End> subs) {
  TopicAdded added{name, {}};
  for (const End& e : pubs) added.properties.publishers.push_back(endpoint(e));
  for (const End& e : subs) added.properties.subscribers.push_back(endpoint(e));
  // Collects each type once, publishers' types first, in the order they turn up. An Int32
  // publisher with a String subscription therefore gives the topic two types.
  for (const auto* list : {&added.properties.publishers, &added.properties.subscribers}) {
    for (const EndpointInfo& e : *list) {
      if (std::find(added.properties.types.begin(), added.properties.types.end(), e.topic_type) ==
          added.properties.types.end())
        added.properties.types.push_back(e.topic_type);
    }
  }
  return added;
}

// Services and clients are (name, type) pairs; if a name is given twice, insert_or_assign keeps
// the last type.
GraphEvent node(const std::string& full,
                std::initializer_list<std::pair<std::string, std::string>> services = {},
                std::initializer_list<std::pair<std::string, std::string>> clients = {}) {
  const auto slash = full.rfind('/');
  NodeAdded added{full.substr(slash + 1), slash == 0 ? "/" : full.substr(0, slash), {}};
  added.properties.enclave = "/";
  for (const auto& [name, type] : services) added.properties.services.insert_or_assign(name, type);
  for (const auto& [name, type] : clients) added.properties.clients.insert_or_assign(name, type);
  return added;
}

// Splits the name just as node() does, so that the removal names the same node that was added.
GraphEvent node_removed(const std::string& full) {
  const auto slash = full.rfind('/');
  return NodeRemoved{full.substr(slash + 1), slash == 0 ? "/" : full.substr(0, slash)};
}

// Feeds (second, event) pairs, then lets time reach `end`; the events as
// "begin|end CODE SUBJECT @SECOND".
class Scenario {
 public:
  explicit Scenario(HealthSettings settings = {}) : checker_(std::move(settings)) {}

  // Returns the scenario so that calls can be chained. Inside the class, at means this method,
  // hence vellumor::at for the time.
  Scenario& at(double seconds, GraphEvent event) {
    checker_.apply({vellumor::at(seconds), std::move(event)});
    return *this;
  }
  // Reports only what came since the previous call, because take_events() hands over the gathered
  // events; a test can thus check one stretch of time after another.
  std::vector<std::string> until(double seconds) {
    checker_.advance_to(vellumor::at(seconds));
    std::vector<std::string> lines;
    for (const ProblemEvent& e : checker_.take_events()) {
      // Unsigned subtraction: an event stamped before kT0 would wrap to a huge number.
      const std::uint64_t ms = e.ts() - kT0;
      std::string when = std::to_string(ms / 1000);
      // Adding 1000 and dropping the first digit keeps leading zeros: 4050 ms leaves 50, then
      // "1050", then "050", so the line says 4.050. Whole seconds get no fraction, which is why
      // the tests can write @5.
      if (ms % 1000 != 0) when += '.' + std::to_string(ms % 1000 + 1000).substr(1);
      lines.push_back(std::string(e.ended ? "end " : "begin ") + std::string(spelling(e.problem.code)) + ' ' +
                      e.problem.subject + " @" + when);
    }
    return lines;
  }
  HealthChecker& checker() { return checker_; }

 private:
  HealthChecker checker_;
};

using Lines = std::vector<std::string>;

// An End is reliable unless told otherwise, so this publisher cannot serve a subscription written
// with a node name alone.
const End kBestEffortCamera{"/robot/camera", qos(QosReliability::BestEffort)};

// The fault exists from second 0 and is reported at 5, stamped with the end of the grace and not
// with its onset. The end has no grace: the mended topic arrives at 12 and the problem ends at 12.
TEST(HealthChecker, AProblemBeginsAfterItsGraceAndEndsWhenMended) {
  Scenario s;
  s.at(0, node("/robot/camera")).at(0, node("/robot/detector"));
  s.at(0, topic("/robot/image", {kBestEffortCamera}, {{"/robot/detector"}}));
  EXPECT_EQ(s.until(4.9), Lines{});
  EXPECT_EQ(s.until(5), Lines{"begin qos_incompatible /robot/image -> /robot/detector @5"});
  s.at(12, topic("/robot/image", {{"/robot/camera"}}, {{"/robot/detector"}}));
  EXPECT_EQ(s.until(20), Lines{"end qos_incompatible /robot/image -> /robot/detector @12"});
  EXPECT_TRUE(s.checker().standing().empty());
}

// For 3 s the subscription has no publisher, which is less than the 5 s grace, so not even a
// dangling topic is reported.
TEST(HealthChecker, ABringUpWhereOneSideStartsFirstIsNoProblem) {
  Scenario s;
  s.at(0, node("/robot/detector")).at(0, topic("/robot/image", {}, {{"/robot/detector"}}));
  s.at(3, node("/robot/camera")).at(3, topic("/robot/image", {{"/robot/camera"}}, {{"/robot/detector"}}));
  EXPECT_EQ(s.until(60), Lines{});
}

// Mended at 4.9 s, just inside the grace. The clock is not advanced in between, so applying the
// second event must not itself count the grace as over.
TEST(HealthChecker, AFaultShorterThanTheGraceIsNoProblem) {
  Scenario s;
  s.at(0, topic("/robot/image", {kBestEffortCamera}, {{"/robot/detector"}}));
  s.at(4.9, topic("/robot/image", {{"/robot/camera"}}, {{"/robot/detector"}}));
  EXPECT_EQ(s.until(60), Lines{});
}

// Three nodes leave and only one is reported: short_lived stayed 3 s, planner was back after 2 s,
// and controller, gone at 30, is still missing when its grace ends at 35.
TEST(HealthChecker, ANodeGoneIsAnErrorUntilItReturnsUnlessItRestartsWithinTheGrace) {
  Scenario s;
  s.at(0, node("/robot/controller")).at(0, node("/robot/planner"));
  s.at(3, node("/robot/short_lived"));
  s.at(6, node_removed("/robot/short_lived"));  // lived 3 s: starting, or a passing tool
  s.at(20, node_removed("/robot/planner"));
  s.at(22, node("/robot/planner"));  // restarted within the grace
  s.at(30, node_removed("/robot/controller"));
  EXPECT_EQ(s.until(34.9), Lines{});
  EXPECT_EQ(s.until(35), Lines{"begin node_gone /robot/controller @35"});
  const auto standing = s.checker().standing();
  ASSERT_EQ(standing.size(), 1U);
  EXPECT_EQ(standing[0].severity, Severity::Error);
  // The controller was in the graph from 0 to 30, so the time counts up to its leaving and not up
  // to the report at 35.
  EXPECT_NE(standing[0].detail.find("after 30 s in it"), std::string::npos) << standing[0].detail;
  s.at(50, node("/robot/controller"));
  EXPECT_EQ(s.until(60), Lines{"end node_gone /robot/controller @50"});
}

TEST(HealthChecker, QosSeverityFollowsWhatTheSubscriptionStillReceives) {
  Scenario s;
  s.at(0, topic("/scan", {kBestEffortCamera, {"/robot/lidar"}}, {{"/robot/amcl"}}));
  // The lidar is reliable and still reaches amcl, so losing the camera is a warning only.
  EXPECT_EQ(s.until(10), Lines{"begin qos_incompatible /scan -> /robot/amcl @5"});
  EXPECT_EQ(s.checker().standing().at(0).severity, Severity::Warning);
  // The publisher it could match leaves: now it receives nothing. The fault
  // held all along, so the error begins at once.
  s.at(20, topic("/scan", {kBestEffortCamera}, {{"/robot/amcl"}}));
  // A change of severity shows as an end and a begin in the same second, the end first, so that
  // whoever follows the events never holds the same problem twice.
  EXPECT_EQ(s.until(21), (Lines{"end qos_incompatible /scan -> /robot/amcl @20",
                                "begin qos_incompatible /scan -> /robot/amcl @20"}));
  EXPECT_EQ(s.checker().standing().at(0).severity, Severity::Error);
}

// Publishers whose QoS differ only where the rule does not look (depth) are
// judged alike; each subscription is judged against its own type's
// publishers only, and names exactly those it loses.
TEST(HealthChecker, QosNamesExactlyThePublishersOfItsTypeItLoses) {
  QosProfile shallow = qos(QosReliability::BestEffort);
  shallow.depth = 1;
  // a, b and c publish String, which amcl takes; of these b alone is reliable. d publishes Int32
  // to the counter, and is best effort.
  const End a{"/robot/a", qos(QosReliability::BestEffort)}, b{"/robot/b"}, c{"/robot/c", shallow};
  const End d{"/robot/d", qos(QosReliability::BestEffort), "std_msgs/msg/Int32"};
  const End reliable_int{"/robot/counter", qos(), "std_msgs/msg/Int32"};
  Scenario s;
  s.at(0, topic("/scan", {a, b, c, d}, {{"/robot/amcl"}, reliable_int}));
  s.until(10);
  std::vector<Problem> standing = s.checker().standing();
  // Two types on one topic are a problem of their own; only the QoS ones matter here.
  std::erase_if(standing, [](const Problem& p) { return p.code != ProblemCode::QosIncompatible; });
  ASSERT_EQ(standing.size(), 2U);
  // Errors stand before warnings, so the counter comes first although amcl sorts earlier by name.
  // The counter loses its only publisher, 1 of 1; amcl loses a and c but keeps b, 2 of 3.
  EXPECT_EQ(standing[0].subject, "/scan -> /robot/counter");
  EXPECT_EQ(standing[0].severity, Severity::Error);
  EXPECT_EQ(standing[1].subject, "/scan -> /robot/amcl");
  EXPECT_EQ(standing[1].severity, Severity::Warning);
  const std::string& counter = standing[0].detail;
  const std::string& amcl = standing[1].detail;
  EXPECT_NE(counter.find("\"publishers_of_type\":1"), std::string::npos) << counter;
  EXPECT_NE(counter.find("\"node\":\"/robot/d\""), std::string::npos) << counter;
  EXPECT_NE(amcl.find("misses /scan from 2 of 3 publishers"), std::string::npos) << amcl;
  EXPECT_NE(amcl.find("\"node\":\"/robot/a\""), std::string::npos) << amcl;
  EXPECT_NE(amcl.find("\"node\":\"/robot/c\""), std::string::npos) << amcl;
  // Neither the publisher that matches nor the one of another type may be blamed.
  EXPECT_EQ(amcl.find("/robot/b"), std::string::npos) << amcl;
  EXPECT_EQ(amcl.find("/robot/d"), std::string::npos) << amcl;
}

TEST(HealthChecker, EachCheckOnASmallGraph) {
  Scenario s;
  const End int_talker{"/a/talker", qos(), "std_msgs/msg/Int32"};
  // One side has Int32 and the other String, with one endpoint each.
  s.at(0, topic("/a/chatter", {int_talker}, {{"/a/listener"}}));  // type_mismatch
  // This topic and the next differ in one letter, and each has one side only. They are reported
  // once as a pair and once each as dangling.
  s.at(0, topic("/a/scan_raw", {{"/a/lidar"}}, {}));              // near_miss and dangling
  s.at(0, topic("/a/scan_row", {}, {{"/a/amcl"}}));               // near_miss and dangling
  // Neither client has a server. The send_goal service is part of an action, so the problem is
  // reported under the action's name, /a/go, and not under the service's.
  s.at(0, node("/a/caller", {},
               {{"/a/compute", "example/srv/Compute"},
                {"/a/go/_action/send_goal", "nav/action/Go_SendGoal"}}));  // no_server x2
  s.at(0, node("/a/map1", {{"/a/map", "nav_msgs/srv/GetMap"}}));
  s.at(0, node("/a/map2", {{"/a/map", "nav_msgs/srv/GetMap"}}));  // many_servers
  s.at(0, topic("/rosout", {{"/a/lidar"}}, {}));                  // infrastructure: nothing
  s.at(0, topic("/a/_hidden", {{"/a/lidar"}}, {}));               // hidden: nothing
  s.at(0,
       node("/a/lidar", {{"/a/lidar/get_parameters", "rcl_interfaces/srv/GetParameters"}},
            {{"/a/other/get_parameters", "rcl_interfaces/srv/GetParameters"}}));  // infrastructure: nothing
  s.until(10);
  std::vector<std::string> found;
  for (const Problem& p : s.checker().standing())
    found.push_back(std::string(spelling(p.severity)) + ' ' + std::string(spelling(p.code)) + ' ' +
                    p.subject);
  // The whole list is compared, so the topics and services meant to give nothing are checked too:
  // anything extra would break the equality. The order runs from error through warning to info.
  EXPECT_EQ(found,
            (Lines{"error type_mismatch /a/chatter", "warning near_miss /a/scan_row ~ /a/scan_raw",
                   "warning no_server /a/compute", "warning no_server /a/go", "warning many_servers /a/map",
                   "info dangling /a/scan_raw", "info dangling /a/scan_row"}));
}

TEST(HealthChecker, IgnoredNamesAreLeftOut) {
  // The glob matches the node /robot/detector but not the topic /robot/depth, which parts from it
  // at the third letter of "det". Both topics carry the same fault, so only the ignored name can
  // explain the difference.
  Scenario s(HealthSettings{5000, {"/robot/det*"}});
  s.at(0, topic("/robot/image", {kBestEffortCamera}, {{"/robot/detector"}}));
  s.at(0, topic("/robot/depth", {kBestEffortCamera}, {{"/robot/segmenter"}}));
  EXPECT_EQ(s.until(10), Lines{"begin qos_incompatible /robot/depth -> /robot/segmenter @5"});
}

TEST(HealthChecker, ANewStreamStatesTheWholeGraphAndWhatItLeavesOutHasGone) {
  Scenario s;
  s.at(0, node("/robot/a")).at(0, node("/robot/b"));
  s.until(30);
  // After this call the checker expects the graph to be told afresh, and only a is told again. The
  // absence of b counts from the new stream's first event at 40, not from the clock's 30, so it is
  // reported at 45.
  s.checker().start_stream();
  s.at(40, node("/robot/a"));
  EXPECT_EQ(s.until(60), Lines{"begin node_gone /robot/b @45"});
}

// Both runs get the same graph events, but one also moves the clock at 3 and 7. In the other, the
// clock has no stop between 0 and 7, yet the problem must still be stamped 5, when its grace ran
// out, and not with the time of the event that carried the clock past it.
TEST(HealthChecker, ThePaceOfReadingChangesNothing) {
  auto feed = [](bool advance_often) {
    Scenario s;
    Lines lines;
    auto take = [&](double seconds) {
      for (std::string& line : s.until(seconds)) lines.push_back(std::move(line));
    };
    s.at(0, topic("/robot/image", {kBestEffortCamera}, {{"/robot/detector"}}));
    if (advance_often) take(3);
    s.at(7, node("/robot/x"));
    if (advance_often) take(7);
    s.at(9, topic("/robot/image", {{"/robot/camera"}}, {{"/robot/detector"}}));
    take(20);
    return lines;
  };
  EXPECT_EQ(feed(true), feed(false));
  EXPECT_EQ(feed(false), (Lines{"begin qos_incompatible /robot/image -> /robot/detector @5",
                                "end qos_incompatible /robot/image -> /robot/detector @9"}));
}

}  // namespace
}  // namespace vellumor
