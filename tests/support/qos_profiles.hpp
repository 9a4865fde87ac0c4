#pragma once
// The QoS most test graphs give their endpoints: keep last 10, automatic
// liveliness, with the reliability and durability a case turns on.

#include "model/model.hpp"

namespace vellumor::testing_support {

inline QosProfile keep_last_qos(QosReliability reliability = QosReliability::Reliable,
                                QosDurability durability = QosDurability::Volatile) {
  QosProfile q;
  q.history = QosHistory::KeepLast;
  q.depth = 10;
  q.reliability = reliability;
  q.durability = durability;
  q.liveliness = QosLiveliness::Automatic;
  return q;
}

}  // namespace vellumor::testing_support
