/*
 * Turns HLSL text into DXBC bytes with the system's d3dcompiler_47.dll, which is looked up at run
 * time. The first call to compile loads the library and keeps either its entry point or the reason
 * there is none; later calls, from whichever thread, reuse that outcome. The compiler's blobs are
 * copied from and released before compile returns, so callers hold plain Bytes or an error text.
 */
#include <windows.h>

#include <d3dcompiler.h>
#include <fmt/format.h>

#include <mutex>

#include "framework/internal/gpu/d3d11/shader.h"

namespace vesk::gpu::d3d11 {

namespace {

// Either proc is set or err says why not. A failure is kept too, so the load is not tried again.
struct loaded {
  pD3DCompile proc = nullptr;
  std::string err;
};

// Loaded once, by full path from the system folder, so that no copy of the
// library beside the program or in the working folder is picked up.
const loaded& LoadedCompiler() {
  static loaded l;
  static std::once_flag once;
  std::call_once(once, [] {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written, so dir holds no
    // usable path then.
    if (n == 0 || n >= MAX_PATH) {
      l.err = fmt::format("GetSystemDirectoryW failed ({:#x})", GetLastError());
      return;
    }
    std::wstring path(dir, n);
    path += L"\\d3dcompiler_47.dll";
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (lib == nullptr) {
      l.err = fmt::format("cannot load d3dcompiler_47.dll ({:#x})", GetLastError());
      return;
    }
    l.proc = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(lib, "D3DCompile")));
    if (l.proc == nullptr) l.err = fmt::format("no D3DCompile in d3dcompiler_47.dll ({:#x})", GetLastError());
  });
  return l;
}

void Release(ID3DBlob*& b) {
  if (b != nullptr) b->Release();
  b = nullptr;
}

}  // namespace

Result<Bytes> compile(std::string_view source, std::string_view entry, std::string_view profile) {
  const loaded& c = LoadedCompiler();
  if (c.proc == nullptr) return Fail(Error::Wrap(Error(ErrorCode::kNotFound, c.err), "d3d11: no shader compiler"));
  if (source.empty()) return Fail(Error(fmt::format("d3d11: cannot compile the {} shader: empty source", entry)));
  // D3DCompile wants these two zero-terminated, which a string_view does not promise; the source
  // goes with its length instead.
  const std::string e(entry), p(profile);
  ID3DBlob* code = nullptr;
  ID3DBlob* msgs = nullptr;
  const HRESULT hr = c.proc(source.data(), source.size(), "shader.hlsl", nullptr, nullptr, e.c_str(), p.c_str(),
                            D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_IEEE_STRICTNESS, 0, &code, &msgs);
  if (FAILED(hr) || code == nullptr) {
    std::string text = "unknown error";
    if (msgs != nullptr && msgs->GetBufferSize() > 0) {
      text.assign(static_cast<const char*>(msgs->GetBufferPointer()), msgs->GetBufferSize());
      while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    }
    // Warnings can fill msgs on success as well, so both paths release both blobs.
    Release(code);
    Release(msgs);
    return Fail(Error(fmt::format("d3d11: cannot compile the {} shader: {}", entry, text)));
  }
  const auto* p0 = static_cast<const uint8_t*>(code->GetBufferPointer());
  // The bytes belong to the blob, so they are copied before it is released.
  Bytes out(p0, p0 + code->GetBufferSize());
  Release(code);
  Release(msgs);
  return out;
}

}  // namespace vesk::gpu::d3d11
