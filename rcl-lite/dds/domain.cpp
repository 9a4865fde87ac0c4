#include "domain.hpp"

#include <dds/dds.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vellumor::dds {

namespace {

// Cyclone gives each of its threads the C library's default stack, 8 MiB (RLIMIT_STACK), and
// aborts when one cannot start: under `ulimit -v 40000` the agent died in participant creation.
// None of them touched more than 20 KiB of its stack with a 552-node graph coming and going, so
// 256 KiB each leaves room. Cyclone 0.10 accepts no stack size for its second receive thread
// ("recvUC"), so one receive thread serves every socket.
//
// Cyclone reads its sources in order: for a setting the last one wins, for a thread the first
// that names it. So ours go around the user's, whose settings win either way.
constexpr const char* kBeforeUser =
    "<CycloneDDS><Domain Id=\"any\"><Internal>"
    "<MultipleReceiveThreads>false</MultipleReceiveThreads>"
    "</Internal></Domain></CycloneDDS>";
constexpr const char* kThreads[] = {"gc", "recv", "tev", "dq.builtins", "dq.user", "lease", "fsm", "debmon"};
constexpr const char* kStackSize = "256KiB";

// Cyclone aborts the process when an allocation fails or a thread will not start, as both do in a
// process short of address space (`ulimit -v`). Starting a domain with its first participant takes
// about 2.5 MiB of it with the stacks above; unless twice that is free, the participant is
// refused with an error instead, which the agent reports. (Stacks the user's configuration makes
// larger are not counted.)
constexpr std::size_t kRoomToStart = std::size_t{5} << 20;

bool has_room_to_start() {
  void* room = mmap(nullptr, kRoomToStart, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kRoomToStart);
  return true;
}

struct Joined {
  dds_entity_t domain = 0;  // 0: not ours (it existed before), left alone
  int participants = 0;
};

std::mutex g_mutex;
std::map<std::uint32_t, Joined> g_domains;

}  // namespace

std::string domain_config(const char* user_uri) {
  std::string config = kBeforeUser;
  if (user_uri != nullptr && *user_uri != '\0') config.append(",").append(user_uri);
  config += ",<CycloneDDS><Domain Id=\"any\"><Threads>";
  for (const char* name : kThreads) {
    config.append("<Thread Name=\"").append(name).append("\"><StackSize>").append(kStackSize);
    config += "</StackSize></Thread>";
  }
  config += "</Threads></Domain></CycloneDDS>";
  return config;
}

bool join_domain(std::uint32_t domain_id, std::string& error) {
  const std::lock_guard lock(g_mutex);
  Joined& joined = g_domains[domain_id];
  if (joined.participants == 0) {
    if (!has_room_to_start()) {
      g_domains.erase(domain_id);
      error = "cannot start a DDS domain: less than " + std::to_string(kRoomToStart >> 20) +
              " MiB of address space is left";
      return false;
    }
    const std::string config = domain_config(std::getenv("CYCLONEDDS_URI"));
    const dds_entity_t domain = dds_create_domain(static_cast<dds_domainid_t>(domain_id), config.c_str());
    if (domain < 0 && domain != DDS_RETCODE_PRECONDITION_NOT_MET) {
      g_domains.erase(domain_id);
      error = std::string("cannot create the DDS domain: ") + dds_strretcode(domain);
      return false;
    }
    joined.domain = domain < 0 ? 0 : domain;
  }
  ++joined.participants;
  return true;
}

void leave_domain(std::uint32_t domain_id) {
  const std::lock_guard lock(g_mutex);
  const auto found = g_domains.find(domain_id);
  if (found == g_domains.end() || --found->second.participants > 0) return;
  if (found->second.domain > 0) dds_delete(found->second.domain);
  g_domains.erase(found);
}

}  // namespace vellumor::dds
