/*
 * Runs tests against real DDS without crosstalk. PrivateDomain picks a random domain id and claims
 * it with a file lock plus a probe of its UDP ports, then hands the id on as environment strings.
 * in_domain puts those into a Launch, and GraphPeer starts its child from one. The PrivateDomain
 * must outlive the programs started in it, because its destructor gives the id up.
 */
#include "dds_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>

#ifndef VELLUMOR_SOURCE_DIR
#error "VELLUMOR_SOURCE_DIR must name the source tree (for the Cyclone configuration)"
#endif

namespace vellumor::dds_test {

namespace {

// Binding without address reuse fails if another socket holds the port on loopback or on the
// wildcard address. Failing to get a socket counts as not free.
bool udp_port_free(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// Unicast discovery puts participant i of domain d on port 7400 + 250 d + 10 + 2 i.
bool domain_unused(int domain) {
  // Domain 1 gives base 7660, so ports 7660 to 7679 are probed, enough for participants 0 to 9 at
  // two ports each.
  const int base = 7400 + 250 * domain + 10;
  for (int port = base; port < base + 20; ++port) {
    if (!udp_port_free(port)) return false;
  }
  return true;
}

std::string cyclone_uri(std::string_view extra_xml) {
  std::string uri = "file://" VELLUMOR_SOURCE_DIR "/scripts/cyclonedds-loopback.xml";
  if (!extra_xml.empty()) uri += "," + std::string(extra_xml);
  return uri;
}

}  // namespace

PrivateDomain::PrivateDomain() {
  std::mt19937 random(std::random_device{}());
  // The upper bound keeps ports in 16 bits: domain 230 ends at 7400 + 57500 + 10 + 19 = 64929.
  std::uniform_int_distribution<int> pick(1, 230);  // 0 is everybody's default
  for (int attempt = 0; attempt < 500 && id_ < 0; ++attempt) {
    const int candidate = pick(random);
    const std::string lock_path = "/tmp/vellumor-dds-domain-" + std::to_string(candidate) + ".lock";
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // The lock comes first, so two tests cannot both probe a domain, find it idle and take it. The
    // descriptor stays open because closing it drops the lock, and O_CLOEXEC keeps launched
    // programs from holding it on.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && domain_unused(candidate)) {
      id_ = candidate;
      lock_fd_ = fd;
    } else {
      close(fd);
    }
  }
  if (id_ < 0) throw std::runtime_error("no free DDS domain id");
}

PrivateDomain::~PrivateDomain() {
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::vector<std::string> PrivateDomain::environment(std::string_view extra_xml) const {
  return {"ROS_DOMAIN_ID=" + std::to_string(id_), "CYCLONEDDS_URI=" + cyclone_uri(extra_xml)};
}

void PrivateDomain::apply_to_this_process() const {
  setenv("ROS_DOMAIN_ID", std::to_string(id_).c_str(), 1);
  setenv("CYCLONEDDS_URI", cyclone_uri({}).c_str(), 1);
}

testing_support::Launch in_domain(const PrivateDomain& domain, std::string_view relative,
                                  const std::vector<std::string>& args, std::string_view extra_xml) {
  testing_support::Launch launch;
  launch.argv = {testing_support::built(relative)};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = domain.environment(extra_xml);
  return launch;
}

GraphPeer::GraphPeer(const PrivateDomain& domain, const std::vector<std::string>& args,
                     std::string_view extra_xml)
    : process_(in_domain(domain, "tools/graph-peer/graph-peer", args, extra_xml)) {
  // The wait keeps later commands from racing the child's startup. A timeout only records a
  // failure, so the constructor still returns.
  const auto line = process_.read_line(Clock::now() + kPatience);
  EXPECT_EQ(line, "ready") << "graph-peer did not start";
}

void GraphPeer::command(std::string_view line) {
  process_.write_line(line);
  EXPECT_EQ(process_.read_line(Clock::now() + kPatience), "ok") << line;
}

}  // namespace vellumor::dds_test
