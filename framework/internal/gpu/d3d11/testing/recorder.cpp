#include <fmt/format.h>

#include <cstring>

#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11::testing {

Object recorder::make(std::string what) {
  const Object o = next_++;
  live[o] = std::move(what);
  return o;
}

int32_t recorder::CreateQuery(uint32_t type, Object* out) {
  if (++created_ == failAt) {
    calls.push_back(fmt::format("CreateQuery {} failed", type));
    return failWith;
  }
  *out = make(fmt::format("query {}", type));
  calls.push_back(fmt::format("CreateQuery {} = {}", type, *out));
  return kOK;
}

void recorder::Begin(Object query) { calls.push_back(fmt::format("Begin {}", query)); }

void recorder::End(Object query) { calls.push_back(fmt::format("End {}", query)); }

int32_t recorder::GetData(Object query, void* out, uint32_t size, uint32_t flags) {
  calls.push_back(fmt::format("GetData {} {} {}", query, size, flags));
  auto it = data.find(query);
  if (it == data.end()) return kFalse;
  std::memset(out, 0, size);
  std::memcpy(out, it->second.data(), std::min<size_t>(size, it->second.size()));
  return kOK;
}

void recorder::Flush() { calls.push_back("Flush"); }

void recorder::Release(Object o) {
  calls.push_back(fmt::format("Release {}", o));
  if (live.erase(o) != 1) badReleases.push_back(o);
}

}  // namespace vesk::gpu::d3d11::testing
