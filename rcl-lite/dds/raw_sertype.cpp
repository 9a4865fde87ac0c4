/*
 * Plugs a keyless type into Cyclone DDS whose samples stay opaque serialised bytes.
 * make_raw_sertype attaches two callback tables, one for the type and one for its samples.
 * Received fragments, buffers given to make_raw_serdata and key-only samples are all built by
 * new_serdata, which sets layout and padding; serialized_bytes reads them back through Cyclone's
 * dispatch. A sample lives as long as Cyclone's reference count, which ends in serdata_free.
 */
#include "raw_sertype.hpp"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/q_radmin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vellumor::dds {

namespace {

// Standard layout with the Cyclone struct first, so the pointers convert both ways.
struct RawSerdata {
  ddsi_serdata base;
  std::uint32_t size;   // serialised size, header included
  std::uint8_t* bytes;  // rounded up to a multiple of 4, zero padded: to_ser may read that far
};

// Every sample of a keyless topic has the same (empty) key, hence one hash.
constexpr std::uint32_t kKeylessHash = 0x5ca1ab1eu;

// Valid only for a serdata that new_serdata allocated: one of another sertype has no size and
// bytes behind its base.
RawSerdata* as_raw(const ddsi_serdata* d) {
  return reinterpret_cast<RawSerdata*>(const_cast<ddsi_serdata*>(d));
}

// Returns a zero-filled sample for the caller to fill, or null when either allocation fails.
// calloc pairs with the std::free calls in serdata_free, so both have to change together.
RawSerdata* new_serdata(const ddsi_sertype* type, ddsi_serdata_kind kind, std::size_t size) {
  auto* d = static_cast<RawSerdata*>(std::calloc(1, sizeof(RawSerdata)));
  if (d == nullptr) return nullptr;
  ddsi_serdata_init(&d->base, type, kind);
  d->base.hash = kKeylessHash;
  d->size = static_cast<std::uint32_t>(size);
  // Rounds up to whole 4-byte words: size 5 gives (5 + 3) & ~3 = 8. Size 0, which key samples use,
  // is raised to 4, so bytes is never null in a finished sample.
  const std::size_t padded = std::max<std::size_t>((size + 3) & ~std::size_t{3}, 4);
  d->bytes = static_cast<std::uint8_t*>(std::calloc(padded, 1));
  if (d->bytes == nullptr) {
    std::free(d);
    return nullptr;
  }
  return d;
}

// Has to agree with kKeylessHash: equal keys need equal hashes, and here any two keys are equal.
bool serdata_eqkey(const ddsi_serdata*, const ddsi_serdata*) { return true; }
std::uint32_t serdata_size(const ddsi_serdata* d) { return as_raw(d)->size; }

void serdata_free(ddsi_serdata* d) {
  std::free(as_raw(d)->bytes);
  std::free(as_raw(d));
}

// Rebuilds one sample from a chain of received fragments, each covering the bytes from min up to
// but excluding maxp1. A gap, a range past size or a short total frees the partial sample and
// yields null.
ddsi_serdata* serdata_from_ser(const ddsi_sertype* type, ddsi_serdata_kind kind, const nn_rdata* fragchain,
                               std::size_t size) {
  RawSerdata* d = new_serdata(type, kind, size);
  if (d == nullptr) return nullptr;
  // Fragments arrive in order and may overlap; copy each byte once.
  std::uint32_t done = 0;
  for (; fragchain != nullptr; fragchain = fragchain->nextfrag) {
    if (fragchain->maxp1 <= done) continue;
    if (fragchain->min > done || fragchain->maxp1 > size) {
      serdata_free(&d->base);
      return nullptr;
    }
    const unsigned char* payload = NN_RMSG_PAYLOADOFF(fragchain->rmsg, NN_RDATA_PAYLOAD_OFF(fragchain));
    // done - min skips the part already copied: with 100 bytes done, a fragment of 80 to 150 is
    // read from offset 20 for 50 bytes. The check above keeps min <= done, so the subtraction
    // can't wrap.
    std::memcpy(d->bytes + done, payload + (done - fragchain->min), fragchain->maxp1 - done);
    done = fragchain->maxp1;
  }
  if (done != size) {
    serdata_free(&d->base);
    return nullptr;
  }
  return &d->base;
}

ddsi_serdata* serdata_from_ser_iov(const ddsi_sertype* type, ddsi_serdata_kind kind, ddsrt_msg_iovlen_t niov,
                                   const ddsrt_iovec_t* iov, std::size_t size) {
  RawSerdata* d = new_serdata(type, kind, size);
  if (d == nullptr) return nullptr;
  std::size_t done = 0;
  for (ddsrt_msg_iovlen_t i = 0; i < niov && done < size; ++i) {
    // Clamps to the room left: for size 10 and vectors of 8 and 4 bytes, 8 and then 2 are copied.
    const std::size_t n = std::min<std::size_t>(iov[i].iov_len, size - done);
    std::memcpy(d->bytes + done, iov[i].iov_base, n);
    done += n;
  }
  return &d->base;
}

ddsi_serdata* serdata_from_keyhash(const ddsi_sertype* type, const ddsi_keyhash*) {
  RawSerdata* d = new_serdata(type, SDK_KEY, 0);
  return d == nullptr ? nullptr : &d->base;
}

// Writing goes through dds_writecdr; a typed sample never exists, so only keys are made here.
ddsi_serdata* serdata_from_sample(const ddsi_sertype* type, ddsi_serdata_kind kind, const void*) {
  if (kind != SDK_KEY) return nullptr;
  RawSerdata* d = new_serdata(type, SDK_KEY, 0);
  return d == nullptr ? nullptr : &d->base;
}

void serdata_to_ser(const ddsi_serdata* d, std::size_t off, std::size_t sz, void* buf) {
  std::memcpy(buf, as_raw(d)->bytes + off, sz);
}

// Lends the stored bytes without copying. The added reference keeps them alive until
// serdata_to_ser_unref drops it.
ddsi_serdata* serdata_to_ser_ref(const ddsi_serdata* d, std::size_t off, std::size_t sz, ddsrt_iovec_t* ref) {
  ref->iov_base = as_raw(d)->bytes + off;
  ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
  return ddsi_serdata_ref(d);
}

void serdata_to_ser_unref(ddsi_serdata* d, const ddsrt_iovec_t*) { ddsi_serdata_unref(d); }

bool serdata_to_sample(const ddsi_serdata*, void*, void**, void*) { return false; }

ddsi_serdata* serdata_to_untyped(const ddsi_serdata* d) {
  RawSerdata* key = new_serdata(d->type, SDK_KEY, 0);
  if (key == nullptr) return nullptr;
  key->base.type = nullptr;
  return &key->base;
}

// Succeeds without writing, since a keyless type has no key fields to fill in.
bool serdata_untyped_to_sample(const ddsi_sertype*, const ddsi_serdata*, void*, void**, void*) {
  return true;
}

std::size_t serdata_print(const ddsi_sertype*, const ddsi_serdata* d, char* buf, std::size_t size) {
  return static_cast<std::size_t>(std::snprintf(buf, size, "(%u serialised bytes)", as_raw(d)->size));
}

void serdata_get_keyhash(const ddsi_serdata*, ddsi_keyhash* buf, bool) {
  std::memset(buf->value, 0, sizeof buf->value);
}

#ifdef DDS_HAS_SHM
std::uint32_t serdata_iox_size(const ddsi_serdata* d) { return as_raw(d)->size; }
ddsi_serdata* serdata_from_iox(const ddsi_sertype*, ddsi_serdata_kind, void*, void*) { return nullptr; }
#endif

// Filled by position, so the entries have to keep the member order of ddsi_serdata_ops.
const ddsi_serdata_ops kSerdataOps = {
    serdata_eqkey,        serdata_size,        serdata_from_ser,    serdata_from_ser_iov,
    serdata_from_keyhash, serdata_from_sample, serdata_to_ser,      serdata_to_ser_ref,
    serdata_to_ser_unref, serdata_to_sample,   serdata_to_untyped,  serdata_untyped_to_sample,
    serdata_free,         serdata_print,       serdata_get_keyhash,
#ifdef DDS_HAS_SHM
    serdata_iox_size,     serdata_from_iox,
#endif
};

void sertype_free(ddsi_sertype* tp) {
  ddsi_sertype_fini(tp);
  delete tp;
}

// Samples of this type are never handled in typed form: there is nothing to allocate or free.
void sertype_zero_samples(const ddsi_sertype*, void*, std::size_t) {}
void sertype_realloc_samples(void** ptrs, const ddsi_sertype*, void*, std::size_t, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) ptrs[i] = nullptr;
}
void sertype_free_samples(const ddsi_sertype*, void**, std::size_t, dds_free_op_t) {}
// Raw types add no state to ddsi_sertype, so this callback and the hash have nothing to tell
// apart; a constant hash fits an equality that is always true.
bool sertype_equal(const ddsi_sertype*, const ddsi_sertype*) { return true; }
std::uint32_t sertype_hash(const ddsi_sertype*) { return 0; }
std::size_t sertype_serialized_size(const ddsi_sertype*, const void*) { return SIZE_MAX; }
bool sertype_serialize_into(const ddsi_sertype*, const void*, void*, std::size_t) { return false; }

const ddsi_sertype_ops kSertypeOps = {
    ddsi_sertype_v0,
    nullptr,
    sertype_free,
    sertype_zero_samples,
    sertype_realloc_samples,
    sertype_free_samples,
    sertype_equal,
    sertype_hash,
    nullptr,  // type_id: no type information is published
    nullptr,  // type_map
    nullptr,  // type_info
    nullptr,  // derive_sertype
    sertype_serialized_size,
    sertype_serialize_into,
};

}  // namespace

ddsi_sertype* make_raw_sertype(const std::string& type_name) {
  auto* type = new ddsi_sertype{};
  // The no-key flag has to match the sample callbacks, which treat all keys as equal. Both tables
  // are static, so they outlive the type.
  ddsi_sertype_init_flags(type, type_name.c_str(), &kSertypeOps, &kSerdataOps,
                          DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
  type->allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1;
  return type;
}

// Copies serialized, so the caller may release its buffer afterwards; null means an allocation
// failed.
ddsi_serdata* make_raw_serdata(const ddsi_sertype* type, std::span<const std::uint8_t> serialized) {
  RawSerdata* d = new_serdata(type, SDK_DATA, serialized.size());
  if (d == nullptr) return nullptr;
  if (!serialized.empty()) std::memcpy(d->bytes, serialized.data(), serialized.size());
  return &d->base;
}

// Goes through Cyclone's dispatch instead of as_raw, so it also works for samples of other
// sertypes.
std::vector<std::uint8_t> serialized_bytes(const ddsi_serdata* serdata) {
  std::vector<std::uint8_t> out(ddsi_serdata_size(serdata));
  if (!out.empty()) ddsi_serdata_to_ser(serdata, 0, out.size(), out.data());
  return out;
}

}  // namespace vellumor::dds
