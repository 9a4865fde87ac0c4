#pragma once
// A graph script in memory: the states the scripted graph steps through and the faults it injects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fill.hpp"

namespace vellumor::rcl_lite::scripted {

struct ScriptNode {
  std::string name;
  std::string namespace_ = "/";
  std::string enclave = "/";
  // What the four by-node queries answer, in order, repeats allowed.
  std::vector<NameAndTypes> publishers;
  std::vector<NameAndTypes> subscribers;
  std::vector<NameAndTypes> services;
  std::vector<NameAndTypes> clients;
};

struct ScriptTopic {
  std::string name;
  std::vector<std::string> types;
  std::vector<EndpointRecord> publishers;
  std::vector<EndpointRecord> subscriptions;
};

// One sample of the graph: what every query answers until the next node listing.
struct GraphState {
  std::vector<ScriptNode> nodes;
  std::vector<ScriptTopic> topics;
  std::vector<NameAndTypes> services;
};

// What a fault does to the call it hits.
enum class NullPointer { None, NamesData, Types, InfoArray };

struct Fault {
  std::string call;                                   // a name of kCallNames
  std::uint64_t at = 1;                               // the call's n-th use, counted from 1
  bool from_then_on = false;                          // and every later use
  std::optional<std::int32_t> code;                   // return this code instead of answering
  NullPointer null = NullPointer::None;               // answer, then null this pointer
  std::optional<std::array<std::size_t, 3>> lengths;  // node listing: cut names, namespaces, enclaves
  std::optional<std::string> exception;               // throw "bad_alloc" or "out_of_range" from the call
};

struct Script {
  std::vector<GraphState> states;  // at least one
  std::vector<Fault> faults;
  bool agent_first = false;  // this process's nodes (and /rosout) before the scripted ones
  bool loop = false;         // after the last state, start again from the first
};

}  // namespace vellumor::rcl_lite::scripted
