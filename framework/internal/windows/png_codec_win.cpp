/*
 * Converts between PNG bytes and straight-alpha RGBA through the Windows Imaging Component.
 * Decoding chains memory stream, decoder, frame and format converter, and pixels reach the result
 * only at the final copy; encoding writes a BGRA copy into a growing memory stream and reads that
 * back as a string. Each call makes its own factory and keeps its COM objects in scoped holders,
 * so an early return releases whatever exists by then. COM must already be initialised on the
 * calling thread.
 */
#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/png_codec.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {
namespace {

const GUID kCLSIDImagingFactory = toGUID(guid("CACAF262-9370-4615-A13B-9F5539DA4C0A"));
const GUID kIIDImagingFactory = toGUID(guid("EC5EC8A9-C395-4314-9C77-54D7A935FF70"));
const GUID kPNGEncoder = toGUID(guid("27949969-876A-41D7-9447-568F6A35A4DC"));
const GUID kIIDBitmapEncoder = toGUID(guid("00000103-A8F2-4877-BA0A-FD2B6645FB94"));
const GUID kPixelRGBA = toGUID(guid("F5C7AD2D-6A8D-43DD-A7A8-A29935261AE9"));
const GUID kPixelBGRA = toGUID(guid("6FDDC324-4E03-4BFE-B185-3D77768DC90F"));

// Releases a COM pointer on every way out.
template <typename T>
struct held {
  // Owns one reference. A copied holder would release that reference twice, so holders stay where
  // they are declared.
  T* p = nullptr;
  ~held() {
    if (p) p->Release();
  }
  // For calls that return an object through an out parameter; it releases nothing, so the holder
  // must still be empty.
  T** put() { return &p; }
  T* operator->() const { return p; }
};

Error failed(const char* what, HRESULT hr) { return hresultError(what, static_cast<int32_t>(hr)); }

// The caller receives the one reference and must release it; both callers hand it straight to a
// holder.
Result<IWICImagingFactory*> factory() {
  IWICImagingFactory* f = nullptr;
  HRESULT hr = CoCreateInstanceFn()(kCLSIDImagingFactory, nullptr, CLSCTX_INPROC_SERVER, kIIDImagingFactory,
                                    reinterpret_cast<void**>(&f));
  if (FAILED(hr)) return Fail(failed("CoCreateInstance(WICImagingFactory)", hr));
  return f;
}

}  // namespace

Result<rgbaImage> decodePNG(std::string_view png) {
  if (auto e = pngTooLarge(png)) return Fail(*e);
  // The stream takes its length as a 32-bit DWORD, so a longer input would be cut by the cast
  // below.
  if (png.empty() || png.size() > 0xFFFFFFFFu) return Fail(Error("vesk: cannot read the PNG: no data"));
  auto f = factory();
  if (!f) return Fail(f.error());
  held<IWICImagingFactory> fac{*f};
  held<IWICStream> stream;
  HRESULT hr = fac->CreateStream(stream.put());
  if (SUCCEEDED(hr)) {
    // The stream reads the caller's bytes in place without copying them, so png must stay alive
    // until CopyPixels is done. The const_cast only satisfies the signature.
    hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                      static_cast<DWORD>(png.size()));
  }
  if (FAILED(hr)) return Fail(failed("IWICStream::InitializeFromMemory", hr));
  held<IWICBitmapDecoder> dec;
  hr = fac->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, dec.put());
  if (FAILED(hr)) return Fail(Error("vesk: cannot read the PNG: " + failed("IWICBitmapDecoder::Initialize", hr).Message()));
  held<IWICBitmapFrameDecode> frame;
  hr = dec->GetFrame(0, frame.put());
  if (FAILED(hr)) return Fail(Error("vesk: cannot read the PNG: " + failed("IWICBitmapDecoder::GetFrame", hr).Message()));
  UINT w = 0, h = 0;
  hr = frame->GetSize(&w, &h);
  if (FAILED(hr)) return Fail(failed("IWICBitmapFrameDecode::GetSize", hr));
  // The early check passes data without a readable header, so the decoder's own size is tested
  // before it decides the allocation.
  if (w == 0 || h == 0 || uint64_t{w} * h > kMaxPNGPixels) return Fail(Error("vesk: the PNG is too large"));
  held<IWICFormatConverter> conv;
  hr = fac->CreateFormatConverter(conv.put());
  if (SUCCEEDED(hr)) {
    hr = conv->Initialize(frame.p, kPixelRGBA, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) return Fail(failed("IWICFormatConverter::Initialize", hr));
  rgbaImage out{w, h, std::string(static_cast<size_t>(w) * h * 4, '\0')};
  // Rows are packed without padding: a 3 × 1 picture has a stride of 12 and a buffer of 12 bytes.
  // The converter works on demand, so damaged pixel data may first show up as an error here.
  hr = conv->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.pix.size()), reinterpret_cast<BYTE*>(out.pix.data()));
  if (FAILED(hr)) return Fail(Error("vesk: cannot read the PNG: " + failed("IWICBitmapSource::CopyPixels", hr).Message()));
  return out;
}

Result<std::string> encodePNG(const rgbaImage& img) {
  if (img.width <= 0 || img.height <= 0 || static_cast<uint64_t>(img.width) * img.height > kMaxPNGPixels ||
      img.pix.size() != static_cast<uint64_t>(img.width) * img.height * 4) {
    return Fail(Error("vesk: cannot write the picture as PNG: it has no valid size"));
  }
  auto f = factory();
  if (!f) return Fail(f.error());
  held<IWICImagingFactory> fac{*f};
  // The encoder takes BGRA, not RGBA.
  std::string bgra = img.pix;
  // The size check above guarantees whole pixels, so i + 2 stays in range. Bytes 10, 20, 30, 255
  // become 30, 20, 10, 255.
  for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  held<IStream> out;
  out.p = SHCreateMemStreamFn()(nullptr, 0);
  if (out.p == nullptr) return Fail(Error("vesk: cannot write the picture as PNG: SHCreateMemStream failed"));
  HRESULT hr = S_OK;
  held<IWICBitmapEncoder> enc;
  // The PNG encoder by its class: Wine's lookup by container format finds none.
  hr = CoCreateInstanceFn()(kPNGEncoder, nullptr, CLSCTX_INPROC_SERVER, kIIDBitmapEncoder,
                            reinterpret_cast<void**>(enc.put()));
  if (SUCCEEDED(hr)) hr = enc->Initialize(out.p, WICBitmapEncoderNoCache);
  if (FAILED(hr)) return Fail(failed("IWICBitmapEncoder::Initialize", hr));
  held<IWICBitmapFrameEncode> frame;
  hr = enc->CreateNewFrame(frame.put(), nullptr);
  // The frame has a fixed order: Initialize, size, format, pixels, then its Commit before the
  // encoder's. Each step runs only while hr is a success, so the first failure is the one
  // reported.
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  const auto w = static_cast<UINT>(img.width), h = static_cast<UINT>(img.height);
  if (SUCCEEDED(hr)) hr = frame->SetSize(w, h);
  GUID format = kPixelBGRA;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  // SetPixelFormat may succeed yet put a different format in its argument. Writing BGRA bytes
  // under another layout would garble the picture, so that counts as failure.
  if (SUCCEEDED(hr) && !IsEqualGUID(format, kPixelBGRA)) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    hr = frame->WritePixels(h, w * 4, static_cast<UINT>(bgra.size()), reinterpret_cast<BYTE*>(bgra.data()));
  }
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = enc->Commit();
  if (FAILED(hr)) return Fail(failed("IWICBitmapFrameEncode", hr));
  STATSTG st{};
  // STATFLAG_NONAME leaves out the stream's name, which the caller would otherwise have to free.
  hr = out->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return Fail(failed("IStream::Stat", hr));
  if (st.cbSize.QuadPart > kReadLimit) return Fail(Error("vesk: cannot write the picture as PNG: too large"));
  std::string bytes(static_cast<size_t>(st.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  // Encoding left the position behind the written data; without the seek, Read would not start at
  // the signature.
  hr = out->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  if (SUCCEEDED(hr)) hr = out->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  // A short read can still report success, so the count is compared too and E_FAIL stands in for
  // the missing error code.
  if (FAILED(hr) || got != bytes.size()) return Fail(failed("IStream::Read", FAILED(hr) ? hr : E_FAIL));
  return bytes;
}

}  // namespace vesk::windows
