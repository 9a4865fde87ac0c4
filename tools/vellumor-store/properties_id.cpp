/*
 * Names a JSON text by the leading bytes of its SHA-256, so equal bytes give equal ids, while a
 * different key order or spacing gives another. KnownProperties remembers ids up to a fixed limit.
 */
#include "properties_id.hpp"

#include <openssl/evp.h>

namespace vellumor {
namespace {

// SHA-256 through one context kept for the thread: OpenSSL's one-shot SHA256()
// looks the algorithm up, under a lock, for every call.
class Sha256 {
 public:
  // The algorithm is fetched once here and both pointers are owned, which is why copying is
  // deleted: two owners would free them twice.
  Sha256() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {}
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(md_);
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    // Starting anew resets the context, so nothing of the previous text carries over.
    EVP_DigestInit_ex2(context_, md_, nullptr);
    EVP_DigestUpdate(context_, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context_, out.data(), &length);
    return out;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* context_;
};

}  // namespace

PropertiesId properties_id(std::string_view json) {
  thread_local Sha256 sha256;
  const auto digest = sha256.digest(json);
  PropertiesId id;
  std::memcpy(id.bytes.data(), digest.data(), id.bytes.size());
  return id;
}

std::string to_hex(const PropertiesId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * id.bytes.size());
  for (const unsigned char byte : id.bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

void KnownProperties::add(const PropertiesId& id) {
  // A full set is emptied whole, which bounds memory; ids seen earlier then count as unknown
  // again.
  if (ids_.size() >= kLimit) ids_.clear();
  ids_.insert(id);
}

}  // namespace vellumor
