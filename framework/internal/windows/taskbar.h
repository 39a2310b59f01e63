// The taskbar's decisions as plain code: the progress flag and value a state
// sends, and the icon sizes the system asks for at a DPI.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_TASKBAR_H_
#define FRAMEWORK_INTERNAL_WINDOWS_TASKBAR_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::windows {

struct progressCall {
  uint32_t flag = 0;  // TBPF_*
  // The completed part out of kProgressTotal, none when no value is sent.
  std::optional<uint64_t> value;
  friend bool operator==(const progressCall&, const progressCall&) = default;
};
inline constexpr uint64_t kProgressTotal = 10000;
// A value that is NaN or outside 0 to 1 is clamped before the conversion.
progressCall progressFor(std::string_view state, double value);

// The system's answer when it has one (not 0), else base × dpi / 96.
int64_t iconSize(std::optional<int64_t> system_metric, int64_t base, int64_t dpi);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_TASKBAR_H_
