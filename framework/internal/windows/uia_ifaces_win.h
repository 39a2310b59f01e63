// The UI Automation provider interfaces that mingw-w64's uiautomationcore.h
// leaves out (patterns, text, ranges, the window override), declared in the
// platform's slot order with their interface identifiers, and the functions of
// uiautomationcore.dll as the program looks them up by name (the platform's
// uiautomationcoreapi.h does not compile as C++).
#ifndef FRAMEWORK_INTERNAL_WINDOWS_UIA_IFACES_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_UIA_IFACES_WIN_H_

#include <windows.h>
#include <oaidl.h>
#include <ole2.h>
#include <uiautomationcore.h>

namespace vesk::windows {

// Passed by value to RangeFromPoint, so its size and member order are part of the binary interface
// and must stay two doubles.
struct UiaPoint {
  double x, y;
};

// In this and the interfaces below, the order of the virtual methods is the order of the slots a
// client calls through. Adding, moving or removing one, or declaring a virtual destructor, shifts
// the slots after it and makes clients call the wrong method without any error from the compiler.
struct IInvokeProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IToggleProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  // The platform's enumerations are declared as int throughout, which has the same size. The
  // toggle states are 0 for off, 1 for on and 2 for indeterminate.
  virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) = 0;
};
struct ISelectionItemProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) = 0;
  // An interface pointer handed out through |out| carries a reference that the caller releases,
  // under the usual COM rules.
  virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) = 0;
};
// SetValue and get_Value bear the same names as in IValueProvider but take other types, so a class
// that implements both must override each signature.
struct IRangeValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(double v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) = 0;
};
struct IValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR v) = 0;
  // The string must come from the SysAllocString family, because the caller frees it with
  // SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
};
struct IExpandCollapseProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
  // 0 is collapsed, 1 expanded, 2 partially expanded and 3 a leaf that has nothing to expand.
  virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) = 0;
};
struct ISelectionProvider : IUnknown {
  // The array passes to the caller, who destroys it; its items are IUnknown pointers, each with a
  // reference the array owns.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) = 0;
};
struct IScrollItemProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView() = 0;
};
struct IRawElementProviderHwndOverride : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetOverrideProviderForHwnd(HWND hwnd, IRawElementProviderSimple** out) = 0;
};
// Declared ahead because ITextProvider hands out ranges by pointer while the full interface comes
// further down.
struct ITextRangeProvider;
struct ITextProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child, ITextRangeProvider** out) = 0;
  // The point is in screen coordinates, not relative to the window.
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point, ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) = 0;
  // 0 means no selection, 1 a single range and 2 several ranges.
  virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* out) = 0;
};
struct IGridProvider : IUnknown {
  // Row and column count from zero, as uiaElement::getItem takes them.
  virtual HRESULT STDMETHODCALLTYPE GetItem(int row, int column, IRawElementProviderSimple** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RowCount(int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ColumnCount(int* out) = 0;
};
struct IGridItemProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Row(int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Column(int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RowSpan(int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ColumnSpan(int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainingGrid(IRawElementProviderSimple** out) = 0;
};
// Derives from IUnknown and not from IGridProvider, so its first slot after Release is
// GetRowHeaders. An element that serves both needs a separate interface pointer for each.
struct ITableProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRowHeaders(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColumnHeaders(SAFEARRAY** out) = 0;
  // 0 is row major, 1 column major and 2 indeterminate.
  virtual HRESULT STDMETHODCALLTYPE get_RowOrColumnMajor(int* out) = 0;
};
struct ITableItemProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRowHeaderItems(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColumnHeaderItems(SAFEARRAY** out) = 0;
};
// The interface of a text range object, which is separate from the element it came from. An
// |endpoint| is 0 for the start and 1 for the end, and a |unit| runs from 0, a character, to 6,
// the whole document.
struct ITextRangeProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* other, BOOL* out) = 0;
  // The result is negative, zero or positive as this endpoint lies before, at or after the other
  // one.
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* other, int other_endpoint,
                                                     int* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                  ITextRangeProvider** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case, ITextRangeProvider** out) = 0;
  // Besides plain values, the VARIANT may carry one of two reserved objects, for an attribute that
  // is not supported or one that varies within the range.
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) = 0;
  // A |max_length| of -1 asks for the whole text.
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* out) = 0;
  // |moved| gets the number of units really moved, which is smaller in size than |count| when the
  // document ends first, and negative for a move backwards.
  virtual HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* other,
                                                        int other_endpoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL align_to_top) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) = 0;
};

// The interface identifiers of the 17 element slots, in slot order, the text
// range's, and IUnknown's.
const GUID& uiaSlotIID(int slot);
// Apart from uiaSlotIID because the range is an object of its own and not one of the element's
// slots.
const GUID& textRangeIID();
const GUID& unknownIID();

// uiautomationcore.dll, looked up by name on first use; null when missing.
using UiaReturnRawElementProviderFn = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
using UiaHostProviderFromHwndFn = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using UiaRaiseAutomationPropertyChangedEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, VARIANT,
                                                                   VARIANT);
using UiaRaiseAutomationEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int);
using UiaRaiseStructureChangedEventFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int*, int);
using UiaDisconnectProviderFn = HRESULT(WINAPI*)(IRawElementProviderSimple*);
using UiaClientsAreListeningFn = BOOL(WINAPI*)();
using UiaGetReservedValueFn = HRESULT(WINAPI*)(IUnknown**);

// Any pointer here can be null, so test it before the call.
struct uiaCore {
  // Its LRESULT is what the window procedure returns for WM_GETOBJECT.
  UiaReturnRawElementProviderFn returnRawElementProvider;
  UiaHostProviderFromHwndFn hostProviderFromHwnd;
  UiaRaiseAutomationPropertyChangedEventFn raisePropertyChanged;
  UiaRaiseAutomationEventFn raiseEvent;
  // The int pointer and the count after it carry a runtime ID, which may be empty.
  UiaRaiseStructureChangedEventFn raiseStructureChanged;
  UiaDisconnectProviderFn disconnectProvider;
  UiaClientsAreListeningFn clientsAreListening;
  // This and the next member share one type, so the compiler cannot catch the two being swapped.
  UiaGetReservedValueFn reservedNotSupported;
  UiaGetReservedValueFn reservedMixed;
};
// Resolved once, on the first call.
const uiaCore& uiaCoreProcs();

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_UIA_IFACES_WIN_H_
