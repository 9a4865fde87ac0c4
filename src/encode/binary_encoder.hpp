#pragma once
// The binary record format: an EventRecord as 57 columns, always in the same
// order, those of other kinds empty and taking no bytes.

#include <span>

#include "diff/event.hpp"
#include "encode/column.hpp"

namespace vellumor {

// One per run: its columns and output buffer keep their storage from record to
// record, so a steady stream of similar records encodes without allocating.
class BinaryEncoder {
 public:
  // The record's bytes (without the length prefix), valid until the next call.
  std::span<const std::uint8_t> encode_binary(const EventRecord& record);
  // An entry of a graph as the record that adds it (ts 0), read from where the entry lives, so
  // that encoding a whole graph copies nothing.
  std::span<const std::uint8_t> encode_node(std::string_view name, std::string_view namespace_,
                                            const NodeProperties& properties);
  std::span<const std::uint8_t> encode_topic(std::string_view name, const TopicProperties& properties);
  std::span<const std::uint8_t> encode_service(std::string_view name, const ServiceProperties& properties);

 private:
  // E1 to E14: one group per list of endpoints.
  struct EndpointColumns {
    StringColumn node_name;
    StringColumn node_namespace;
    StringColumn topic_type;
    IndexColumn<kQosHistoryCount> history;
    Uint64Column depth;
    IndexColumn<kQosReliabilityCount> reliability;
    IndexColumn<kQosDurabilityCount> durability;
    Uint64Column deadline_secs;
    Uint32Column deadline_nanos;
    Uint64Column lifespan_secs;
    Uint32Column lifespan_nanos;
    IndexColumn<kQosLivelinessCount> liveliness;
    Uint64Column lease_secs;
    Uint32Column lease_nanos;
  };
  struct MapColumns {
    LengthColumn count;
    StringColumn names;
    StringColumn types;
  };
  struct ListColumns {
    LengthColumn count;
    StringColumn elements;
  };

  void start(std::uint64_t ts, std::uint8_t kind);
  std::span<const std::uint8_t> finish(std::uint8_t kind);
  void push(const NodeAdded& event);
  void push_node(std::string_view name, std::string_view namespace_, const NodeProperties& properties);
  void push_topic(std::string_view name, const TopicProperties& properties);
  void push_service(std::string_view name, const ServiceProperties& properties);
  void push(const NodeRemoved& event);
  void push(const TopicAdded& event);
  void push(const TopicRemoved& event);
  void push(const ServiceAdded& event);
  void push(const ServiceRemoved& event);
  void push(const Ping&) {}
  static void push(const NameTypeMap& map, MapColumns& columns);
  static void push(const std::vector<std::string>& list, ListColumns& columns);
  static void push(const std::vector<EndpointInfo>& endpoints, LengthColumn& count, EndpointColumns& columns);
  static void write(EndpointColumns& columns, ByteBuffer& out);
  static void write(MapColumns& columns, ByteBuffer& out);
  static void write(ListColumns& columns, ByteBuffer& out);
  void write_all(std::size_t kind);

  ByteBuffer out_;
  Uint64Column ts_;                            // 1
  IndexColumn<kEventKindCount> kind_;          // 2
  StringColumn node_added_name_;               // 3
  StringColumn node_added_namespace_;          // 4
  StringColumn node_added_enclave_;            // 5
  MapColumns node_added_publishers_;           // 6-8
  MapColumns node_added_subscribers_;          // 9-11
  MapColumns node_added_clients_;              // 12-14
  MapColumns node_added_services_;             // 15-17
  StringColumn node_removed_name_;             // 18
  StringColumn node_removed_namespace_;        // 19
  StringColumn topic_added_name_;              // 20
  ListColumns topic_added_types_;              // 21-22
  LengthColumn topic_added_publisher_count_;   // 23
  EndpointColumns topic_added_publishers_;     // 24-37
  LengthColumn topic_added_subscriber_count_;  // 38
  EndpointColumns topic_added_subscribers_;    // 39-52
  StringColumn topic_removed_name_;            // 53
  StringColumn service_added_name_;            // 54
  ListColumns service_added_types_;            // 55-56
  StringColumn service_removed_name_;          // 57
};

}  // namespace vellumor
