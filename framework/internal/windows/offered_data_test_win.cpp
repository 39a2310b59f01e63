// The reading of offered data over real OLE objects, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <ole2.h>

#include "framework/internal/windows/clipboard_formats.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/offered_data_win.h"

namespace vesk::windows {
namespace {

// Another program's data object as seen through OLE: no enumerator, and only
// global memory, holding whatever the test puts there.
class foreignObject final : public IDataObject {
 public:
  std::map<CLIPFORMAT, std::string> held;
  std::map<CLIPFORMAT, SIZE_T> oversized;  // a block of this size, contents unset
  // Starts at 1 for the test's own hold. The object lives on the stack, so Release only counts and
  // never deletes; a final value of 1 means that each AddRef was matched.
  LONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* fe, STGMEDIUM* m) override {
    // A request for a stream alone is refused, which sends oleDataBytes on to its second try with
    // global memory.
    if ((fe->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    HGLOBAL g = nullptr;
    // Looked up before held, so an id in both maps gives the unset block. Only the size of such a
    // block may be relied on.
    if (auto it = oversized.find(fe->cfFormat); it != oversized.end()) {
      g = GlobalAlloc(GMEM_MOVEABLE, it->second);
    } else if (auto h = held.find(fe->cfFormat); h != held.end()) {
      g = dataGlobal(h->second);
    } else {
      return DV_E_FORMATETC;
    }
    if (g == nullptr) return E_OUTOFMEMORY;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = g;
    // With no owner set, the block passes to the caller, whose ReleaseStgMedium frees it.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* fe) override {
    // Looks only at the format id and ignores the medium asked for.
    return held.count(fe->cfFormat) || oversized.count(fe->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    *out = nullptr;
    // Makes oleReader::Enumerate fail, so oleOffer can see this object's formats by probing only.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// Takes an offer through a real dataObject and back through oleReader, covering enumeration, the
// session token and stream reads, then checks that no COM reference is left over.
TEST(OfferedData, OwnDragObjectByEnumerationAndStream) {
  initOLE();
  winFormatRegistry names;
  offerSource src;
  src.formats = {"text/plain", "text/html"};
  src.read = [](std::string_view mime) -> Result<std::string> {
    return std::string(mime == "text/plain" ? "a\nb" : "<i>h</i>");
  };
  auto offer = buildOffer(names, src, {false, false, "tok-9"}, nullptr);
  dataObject* d = dataObject::create(std::move(offer), false, false);
  {
    // The reader borrows d and may hold an enumerator, so the inner block ends it before the
    // enumerator count and the last Release are checked.
    oleReader r(d);
    // Copy and link are effects 1 and 4. Link is masked out, which leaves operations 1, and
    // Control suggests copy, also 1.
    const auto got = oleOffer(names, r, DROPEFFECT_COPY | DROPEFFECT_LINK, MK_CONTROL);
    EXPECT_EQ(got.drag.Offer.Formats, (std::vector<std::string>{"text/plain", "text/html"}));
    EXPECT_EQ(got.drag.Session, "tok-9");
    EXPECT_EQ(got.drag.Offer.Operations, 1);
    EXPECT_EQ(got.drag.Offer.Suggested, 1);
    EXPECT_EQ(got.formats.at("text/plain"), CF_UNICODETEXT);
    // The object leaves its stream at the end: the read starts over.
    auto text = r.Bytes(CF_UNICODETEXT);
    ASSERT_TRUE(text.has_value()) << text.error().Message();
    // The source gave "a\nb"; the native form has Windows line ends in UTF-16.
    EXPECT_EQ(*text, utf16Bytes("a\r\nb"));
    auto html = r.Bytes(names.Register(kHTMLFormat));
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(htmlFragment(*html).value_or(""), "<i>h</i>");
    // Neither the stream request nor the global memory request is met for a format outside the
    // offer, so the general error comes back.
    auto missing = r.Bytes(CF_DIB);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().Message(), "transfer: representation unavailable");
  }
  EXPECT_EQ(formatEnum::live(), 0) << "the enumerator is released";
  // Zero shows that the reference from create was the last one: the reader and its enumerator kept
  // none.
  EXPECT_EQ(d->Release(), 0u);
}

TEST(OfferedData, ForeignFileDragByProbeAndGlobalMemory) {
  initOLE();
  winFormatRegistry names;
  foreignObject f;
  f.held[CF_HDROP] = dropFiles({"C:\\one.txt", "D:\\two words.png"});
  f.held[static_cast<CLIPFORMAT>(names.Register("Rich Text Format"))] = "{\\rtf1 x}";
  f.held[static_cast<CLIPFORMAT>(names.Register("line\nbreak"))] = "x";
  const CLIPFORMAT big = static_cast<CLIPFORMAT>(names.Register("application/x-big"));
  const CLIPFORMAT exact = static_cast<CLIPFORMAT>(names.Register("application/x-exact"));
  // One byte over the limit and exactly at it. The second expects the same size back, so it relies
  // on the system not rounding that block up.
  f.oversized[big] = static_cast<SIZE_T>(kReadLimit + 1);
  f.oversized[exact] = static_cast<SIZE_T>(kReadLimit);
  oleReader r(&f);
  EXPECT_FALSE(r.Own());
  const auto got = oleOffer(names, r, DROPEFFECT_COPY | DROPEFFECT_MOVE, MK_SHIFT);
  // Without an enumerator only the probed formats are seen.
  EXPECT_EQ(got.drag.Offer.Formats, (std::vector<std::string>{"application/x-vesk-file-list", "text/uri-list"}));
  EXPECT_TRUE(got.drag.HasFiles);
  EXPECT_EQ(got.drag.Offer.Files, (std::vector<std::string>{"C:\\one.txt", "D:\\two words.png"}));
  // Shift suggests move, which is 2 and is among the allowed effects.
  EXPECT_EQ(got.drag.Offer.Suggested, 2);
  EXPECT_EQ(got.drag.Session, "");

  // Bytes asks for an id directly, so a format missing from the offer can still be read.
  auto rtf = r.Bytes(names.Register("Rich Text Format"));
  ASSERT_TRUE(rtf.has_value());
  EXPECT_EQ(*rtf, "{\\rtf1 x}");
  auto whole = r.Bytes(exact);
  ASSERT_TRUE(whole.has_value()) << whole.error().Message();
  EXPECT_EQ(whole->size(), kReadLimit);
  auto refused = r.Bytes(big);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "vesk: drag representation exceeds 64 MiB");
  EXPECT_EQ(f.refs, 1) << "no reference kept";
}

TEST(OfferedData, HDropPathsAndStreams) {
  HGLOBAL g = dataGlobal(dropFiles({"C:\\a.txt", "C:\\dir\\b \xc3\xa9.txt"}));
  ASSERT_NE(g, nullptr);
  // An HDROP is the handle of a global block that starts with a DROPFILES header, so the block can
  // be passed as one. The call only reads it, and the test frees it afterwards.
  EXPECT_EQ(droppedHDropPaths(static_cast<HDROP>(g)),
            (std::vector<std::string>{"C:\\a.txt", "C:\\dir\\b \xc3\xa9.txt"}));
  GlobalFree(g);

  IStream* s = memStream("stream bytes");
  ASSERT_NE(s, nullptr);
  LARGE_INTEGER zero{};
  // Leaves the position at the end, where a read without a rewind would return nothing.
  s->Seek(zero, STREAM_SEEK_END, nullptr);
  auto got = readDragStream(s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "stream bytes");
  s->Release();
}

TEST(OfferedData, FormatNamesThroughTheSystem) {
  winFormatRegistry names;
  const uint32_t id = names.Register("Orvan Test Format");
  // Registered formats get ids from 0xC000 to 0xFFFF, so they fit the 16-bit CLIPFORMAT and stay
  // clear of the predefined ones.
  EXPECT_GE(id, 0xC000u);
  EXPECT_EQ(names.Register("Orvan Test Format"), id);
  EXPECT_EQ(names.Name(id), "Orvan Test Format");
  // A predefined format has no registered name, so the lookup gives an empty string and not an
  // error.
  EXPECT_EQ(names.Name(CF_UNICODETEXT), "");
  EXPECT_EQ(oleFormat(names, names.Register("Rich Text Format")), "text/rtf");
}

}  // namespace
}  // namespace vesk::windows
