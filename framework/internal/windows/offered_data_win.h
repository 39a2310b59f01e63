// The reading rules over a real IDataObject of any program: the enumeration,
// the probes, reads by stream and by global memory, and dropped file paths.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_WIN_H_

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/windows/offered_data.h"

namespace vesk::windows {

// Clipboard format names through the system's table.
class winFormatRegistry final : public formatRegistry {
 public:
  uint32_t Register(std::string_view name) override;
  std::string Name(uint32_t id) override;
};

// The bytes of native format |id|: by stream first, then by global memory.
Result<std::string> oleDataBytes(IDataObject* obj, uint32_t id);
Result<std::string> readDragStream(IStream* s);
// The dropped paths of CF_HDROP in global memory; none when not offered.
std::optional<std::vector<std::string>> droppedPaths(IDataObject* obj);
std::vector<std::string> droppedHDropPaths(HDROP drop);

// Borrows |obj| for one drag's reading.
class oleReader final : public offerReader {
 public:
  explicit oleReader(IDataObject* obj) : obj_(obj) {}
  ~oleReader() override;
  oleReader(const oleReader&) = delete;
  oleReader& operator=(const oleReader&) = delete;

  bool Enumerate() override;
  std::optional<offeredEntry> Next() override;
  bool Offers(uint32_t id) override;
  Result<std::string> Bytes(uint32_t id) override { return oleDataBytes(obj_, id); }
  std::optional<std::vector<std::string>> Paths() override { return droppedPaths(obj_); }
  bool Own() override;

 private:
  void endEnumeration();
  IDataObject* obj_;
  IEnumFORMATETC* enum_ = nullptr;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_WIN_H_
