#pragma once
// How each QoS policy member is spelled in the records ("KeepLast"), indexed by
// the member's value: the one table for the JSON encoder, the readers of JSON
// records and every reference writer in benchmarks and fuzz targets.

#include <array>
#include <cstddef>
#include <string_view>

#include "model/model.hpp"

namespace vellumor {

inline constexpr std::array<std::string_view, kQosHistoryCount> kQosHistorySpellings = {
    "KeepAll", "KeepLast", "SystemDefault", "Unknown"};
inline constexpr std::array<std::string_view, kQosReliabilityCount> kQosReliabilitySpellings = {
    "BestEffort", "Reliable", "SystemDefault", "BestAvailable", "Unknown"};
inline constexpr std::array<std::string_view, kQosDurabilityCount> kQosDurabilitySpellings = {
    "TransientLocal", "Volatile", "SystemDefault", "BestAvailable", "Unknown"};
inline constexpr std::array<std::string_view, kQosLivelinessCount> kQosLivelinessSpellings = {
    "Automatic", "ManualByNode", "ManualByTopic", "SystemDefault", "BestAvailable", "Unknown"};

constexpr std::string_view spelling(QosHistory value) {
  return kQosHistorySpellings[static_cast<std::size_t>(value)];
}
constexpr std::string_view spelling(QosReliability value) {
  return kQosReliabilitySpellings[static_cast<std::size_t>(value)];
}
constexpr std::string_view spelling(QosDurability value) {
  return kQosDurabilitySpellings[static_cast<std::size_t>(value)];
}
constexpr std::string_view spelling(QosLiveliness value) {
  return kQosLivelinessSpellings[static_cast<std::size_t>(value)];
}

}  // namespace vellumor
