// The WebView2 interfaces the page glue calls, declared by hand because the
// platform's headers have none: each interface's identifier and the table slots
// of the methods used, counted from IUnknown's three in the runtime's published
// order. Derived interfaces continue their base's table, so a slot of
// ICoreWebView2_8 is reached through the ICoreWebView2_8 pointer that
// QueryInterface returned. Calls go through comCall; handlers are com_win's
// single-method objects, whose Invoke receives (sender, args) for events and
// (HRESULT, result) for completions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_WEBVIEW2_IFACES_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_WEBVIEW2_IFACES_WIN_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "framework/internal/windows/wide.h"

namespace vesk::windows::wv2 {

// Interfaces queried at run time.
inline const Guid kController = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
inline const Guid kController2 = guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
inline const Guid kWebView4 = guid("20d02d59-6df2-42dc-bd06-f98a694b1302");
inline const Guid kWebView8 = guid("e9632730-6e1e-43ab-b7b8-7b2c9e62e094");
inline const Guid kWebView13 = guid("f75f09a8-667e-4983-88d6-c8773f315e84");
inline const Guid kSettings2 = guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
inline const Guid kSettings3 = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
inline const Guid kSettings4 = guid("cb56846c-4168-4d53-b04f-03b6d6796ff2");
inline const Guid kSettings5 = guid("183e7052-1d03-43a0-ab99-98e043b66b39");
inline const Guid kSettings6 = guid("11cb3acd-9bc8-43b8-83bf-f40753714f87");
inline const Guid kMessageArgs2 = guid("06fc7ab7-c90c-4297-9389-33ca01cf6d5e");
inline const Guid kFile = guid("f2c19559-6bc1-4583-a757-90021be9afec");
inline const Guid kWebView5 = guid("bedb11b8-d63c-11eb-b8bc-0242ac130003");
inline const Guid kWebView10 = guid("b1690564-6f5a-4983-8e48-31d1143fecdb");
inline const Guid kWebView11 = guid("0be78e56-c193-4051-b943-23b460c08bdb");
inline const Guid kWebView14 = guid("6daa4f10-4a90-4753-8898-77c5df534165");
inline const Guid kEnvironment10 = guid("ee0eb9df-6f12-46ce-b53f-3f47b9c928e0");
inline const Guid kWebView22 = guid("db75dfc7-a857-4632-a398-6969dde26c0a");
inline const Guid kNavigationArgs3 = guid("ddffe494-4942-4bd2-ab73-a29fc5f2b3a8");
inline const Guid kEnvironment3 = guid("80a22ae3-be7c-4ce2-afe1-5a50056cdeeb");
inline const Guid kCompositionController = guid("3df9b733-b9ae-4a15-86b4-eb9ee9826469");
inline const Guid kCompositionController2 = guid("0b6a3d24-49cb-4806-ba20-b5e0734a7b26");
inline const Guid kCompositionController3 = guid("9570570e-4d76-4361-9ee1-f04d0dbdfb1e");
inline const Guid kWebView2 = guid("9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");

// Handler interfaces the glue implements.
inline const Guid kEnvironmentCompleted = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
inline const Guid kControllerCompleted = guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
inline const Guid kExecuteScriptCompleted = guid("49511172-cc67-4bca-9923-137112f4c4cc");
inline const Guid kAddScriptCompleted = guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
inline const Guid kDevToolsCallCompleted = guid("5c4889f0-5ef6-4c5a-952c-d8f1b92d0574");
inline const Guid kNavigationStarting = guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
inline const Guid kNavigationCompleted = guid("d33a35bf-1c49-4f98-93ab-006e0533fe1c");
inline const Guid kContentLoading = guid("364471e7-f2be-4910-bdba-d72077d51c4b");
inline const Guid kTitleChanged = guid("f5f2b923-953e-4042-9f95-f3a118e1afd4");
inline const Guid kMessageReceived = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
inline const Guid kProcessFailed = guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
inline const Guid kWindowCloseRequested = guid("5c19e9e0-092f-486b-affa-ca8231913039");
inline const Guid kZoomFactorChanged = guid("b52d71d6-c4df-4543-a90c-64a3e60f38cb");
inline const Guid kIsMutedChanged = guid("57d90347-cd0e-4952-a4a2-7483a2756f08");
inline const Guid kPlayingAudioChanged = guid("5def109a-2f4b-49fa-b7f6-11c39e513328");
inline const Guid kBasicAuthentication = guid("58b4d6c2-18d4-497e-b39b-9a96533fa278");
inline const Guid kClientCertificateRequested = guid("d7175ba2-bcc3-4645-b2b0-6bba6c0b3f5c");
inline const Guid kServerCertificateError = guid("969b3a26-d85e-4795-8199-fef57344da22");
inline const Guid kContextMenuRequested = guid("04d3fe1d-ab87-42fb-a898-da241d35b63c");
inline const Guid kResourceRequested = guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
inline const Guid kDownloadStarting = guid("efedc989-c396-41ca-83f7-07f845a55724");
inline const Guid kStateChanged = guid("81336594-7ede-4ba9-bf71-acf0a95b58dd");
inline const Guid kNewWindowRequested = guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
inline const Guid kPermissionRequested = guid("15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
inline const Guid kAcceleratorKeyPressed = guid("b29c7e28-fa79-41a8-8e44-65811c76dcb2");
inline const Guid kFullScreenChanged = guid("e45d98b1-afef-45be-8baf-6c7728867f73");
inline const Guid kCompositionControllerCompleted = guid("02fab84b-1428-4fb7-ad45-1b2e64736184");
inline const Guid kCursorChanged = guid("9da43ccc-26e1-4dad-b56c-d8961c94c571");
inline const Guid kFocusChanged = guid("05ea24bd-6452-4926-9014-4b82b498135d");
inline const Guid kMoveFocusRequested = guid("69035451-6dc7-4cb8-9bce-b2bd70ad289f");
inline const Guid kGetCookiesCompleted = guid("5a4f5069-5c15-47c3-8646-f4de1c116670");

// ICoreWebView2Environment.
namespace environment {
inline constexpr size_t kCreateController = 3;  // (HWND, completed handler)
// (body stream, status, reason phrase, header text, response out)
inline constexpr size_t kCreateWebResourceResponse = 4;
// ICoreWebView2Environment3.
inline constexpr size_t kCreateCompositionController = 9;  // (HWND, completed handler)
// ICoreWebView2Environment10.
inline constexpr size_t kCreateControllerOptions = 20;      // (options out)
inline constexpr size_t kCreateControllerWithOptions = 21;  // (HWND, options, completed handler)
inline constexpr size_t kCreateCompositionControllerWithOptions = 22;  // (HWND, options, completed handler)
}  // namespace environment

// ICoreWebView2CompositionController, then ...Controller2.
namespace compositionController {
inline constexpr size_t kPutRootVisualTarget = 4;  // (IUnknown visual)
// (event kind, virtual keys, mouse data, POINT by value)
inline constexpr size_t kSendMouseInput = 5;
inline constexpr size_t kGetCursor = 7;  // (HCURSOR out)
inline constexpr size_t kAddCursorChanged = 9;
inline constexpr size_t kGetAutomationProvider = 11;  // Controller2: (IUnknown out)
// Controller3: (IDataObject, key state, POINT by value, effect in-out)
inline constexpr size_t kDragEnter = 12;
inline constexpr size_t kDragLeave = 13;
inline constexpr size_t kDragOver = 14;  // (key state, POINT by value, effect in-out)
inline constexpr size_t kDrop = 15;
}  // namespace compositionController

// ICoreWebView2ControllerOptions.
namespace controllerOptions {
inline constexpr size_t kPutProfileName = 4;
inline constexpr size_t kPutIsInPrivateModeEnabled = 6;
}  // namespace environment

// ICoreWebView2Controller, then ICoreWebView2Controller2.
namespace controller {
inline constexpr size_t kPutIsVisible = 4;
// A RECT is larger than a word: the x64 convention passes a pointer to a copy.
inline constexpr size_t kPutBounds = 6;
inline constexpr size_t kGetZoomFactor = 7;
inline constexpr size_t kPutZoomFactor = 8;
inline constexpr size_t kAddZoomFactorChanged = 9;
inline constexpr size_t kMoveFocus = 12;
inline constexpr size_t kAddMoveFocusRequested = 13;
inline constexpr size_t kAddGotFocus = 15;
inline constexpr size_t kAddLostFocus = 17;
inline constexpr size_t kAddAcceleratorKeyPressed = 19;
inline constexpr size_t kClose = 24;
inline constexpr size_t kGetCoreWebView2 = 25;
inline constexpr size_t kPutDefaultBackgroundColor = 27;  // Controller2
}  // namespace controller

// ICoreWebView2CookieManager.
namespace cookies {
inline constexpr size_t kCreateCookie = 3;  // (name, value, domain, path, cookie out)
inline constexpr size_t kGetCookies = 5;    // (uri, completed handler)
inline constexpr size_t kAddOrUpdateCookie = 6;
inline constexpr size_t kDeleteCookiesWithDomainAndPath = 9;  // (name, domain, path)
inline constexpr size_t kDeleteAllCookies = 10;
// ICoreWebView2CookieList.
inline constexpr size_t kListCount = 3;
inline constexpr size_t kListValueAt = 4;
// ICoreWebView2Cookie.
inline constexpr size_t kName = 3;
inline constexpr size_t kValue = 4;
inline constexpr size_t kDomain = 6;
inline constexpr size_t kPath = 7;
inline constexpr size_t kExpires = 8;  // double seconds since the Unix epoch, -1 for a session cookie
inline constexpr size_t kPutExpires = 9;
inline constexpr size_t kIsHttpOnly = 10;
inline constexpr size_t kPutIsHttpOnly = 11;
inline constexpr size_t kSameSite = 12;  // 0 None, 1 Lax, 2 Strict
inline constexpr size_t kPutSameSite = 13;
inline constexpr size_t kIsSecure = 14;
inline constexpr size_t kPutIsSecure = 15;
}  // namespace cookies

// ICoreWebView2Settings, then Settings2 to Settings6.
namespace settings {
inline constexpr size_t kPutIsScriptEnabled = 4;
inline constexpr size_t kPutIsWebMessageEnabled = 6;
inline constexpr size_t kPutAreDefaultScriptDialogsEnabled = 8;
inline constexpr size_t kPutIsStatusBarEnabled = 10;
inline constexpr size_t kPutAreDevToolsEnabled = 12;
inline constexpr size_t kPutAreDefaultContextMenusEnabled = 14;
inline constexpr size_t kPutIsZoomControlEnabled = 18;
inline constexpr size_t kGetUserAgent = 21;                     // Settings2
inline constexpr size_t kPutUserAgent = 22;                     // Settings2
inline constexpr size_t kPutAreBrowserAcceleratorKeysEnabled = 24;  // Settings3
inline constexpr size_t kPutIsGeneralAutofillEnabled = 28;      // Settings4
inline constexpr size_t kPutIsPinchZoomEnabled = 30;            // Settings5
inline constexpr size_t kPutIsSwipeNavigationEnabled = 32;      // Settings6
}  // namespace settings

// ICoreWebView2, then ICoreWebView2_2 to ICoreWebView2_13.
namespace webview {
inline constexpr size_t kGetSettings = 3;
inline constexpr size_t kGetSource = 4;
inline constexpr size_t kNavigate = 5;
inline constexpr size_t kNavigateToString = 6;
inline constexpr size_t kAddNavigationStarting = 7;
inline constexpr size_t kAddContentLoading = 9;
inline constexpr size_t kAddNavigationCompleted = 15;
inline constexpr size_t kAddPermissionRequested = 23;
inline constexpr size_t kAddProcessFailed = 25;
inline constexpr size_t kAddScriptOnDocumentCreated = 27;
inline constexpr size_t kRemoveScriptOnDocumentCreated = 28;
inline constexpr size_t kExecuteScript = 29;
inline constexpr size_t kReload = 31;
inline constexpr size_t kAddWebMessageReceived = 34;
inline constexpr size_t kCallDevToolsProtocolMethod = 36;
inline constexpr size_t kAddNewWindowRequested = 44;
inline constexpr size_t kAddDocumentTitleChanged = 46;
inline constexpr size_t kGetDocumentTitle = 48;
inline constexpr size_t kOpenDevToolsWindow = 51;
inline constexpr size_t kAddContainsFullScreenElementChanged = 52;
inline constexpr size_t kGetContainsFullScreenElement = 54;
inline constexpr size_t kAddWebResourceRequested = 55;
inline constexpr size_t kAddWebResourceRequestedFilter = 57;  // (pattern, resource context)
inline constexpr size_t kAddWindowCloseRequested = 59;
inline constexpr size_t kGetCookieManager = 66;                 // _2
inline constexpr size_t kAddDownloadStarting = 75;              // _4
inline constexpr size_t kAddClientCertificateRequested = 77;    // _5
inline constexpr size_t kAddIsMutedChanged = 81;                // _8
inline constexpr size_t kGetIsMuted = 83;                       // _8
inline constexpr size_t kPutIsMuted = 84;                       // _8
inline constexpr size_t kAddIsDocumentPlayingAudioChanged = 85;  // _8
inline constexpr size_t kGetIsDocumentPlayingAudio = 87;        // _8
inline constexpr size_t kAddBasicAuthenticationRequested = 97;  // _10
inline constexpr size_t kAddContextMenuRequested = 100;         // _11
inline constexpr size_t kGetProfile = 105;                      // _13
inline constexpr size_t kAddServerCertificateErrorDetected = 106;  // _14
// (pattern, resource context, request source kinds)
inline constexpr size_t kAddFilterWithSourceKinds = 123;        // _22
}  // namespace webview

// ICoreWebView2Profile.
namespace profile {
inline constexpr size_t kPutPreferredColorScheme = 9;
}  // namespace profile

// Event arguments.
namespace args {
// ICoreWebView2WebMessageReceivedEventArgs, then ...Args2.
inline constexpr size_t kMessageSource = 3;
inline constexpr size_t kTryGetWebMessageAsString = 5;
inline constexpr size_t kAdditionalObjects = 6;
// ICoreWebView2ObjectCollectionView.
inline constexpr size_t kCollectionCount = 3;
inline constexpr size_t kCollectionValueAt = 4;
// ICoreWebView2File.
inline constexpr size_t kFilePath = 3;
// ICoreWebView2NavigationStartingEventArgs.
inline constexpr size_t kNavigationUri = 3;
inline constexpr size_t kNavigationUserInitiated = 4;
inline constexpr size_t kNavigationPutCancel = 8;
// ICoreWebView2NavigationCompletedEventArgs.
inline constexpr size_t kCompletedIsSuccess = 3;
inline constexpr size_t kCompletedWebErrorStatus = 4;
// ICoreWebView2NavigationStartingEventArgs3.
inline constexpr size_t kNavigationKind = 12;
// ICoreWebView2MoveFocusRequestedEventArgs.
inline constexpr size_t kMoveFocusReason = 3;
inline constexpr size_t kMoveFocusPutHandled = 5;
// ICoreWebView2ProcessFailedEventArgs.
inline constexpr size_t kProcessFailedKind = 3;
// ICoreWebView2WebResourceRequestedEventArgs.
inline constexpr size_t kResourceRequest = 3;
inline constexpr size_t kResourcePutResponse = 5;
inline constexpr size_t kResourceDeferral = 6;
inline constexpr size_t kResourceContext = 7;
// ICoreWebView2WebResourceRequest.
inline constexpr size_t kRequestUri = 3;
inline constexpr size_t kRequestMethod = 5;
inline constexpr size_t kRequestContent = 7;
inline constexpr size_t kRequestHeaders = 9;
// ICoreWebView2HttpRequestHeaders.
inline constexpr size_t kHeadersIterator = 8;
// ICoreWebView2HttpHeadersCollectionIterator.
inline constexpr size_t kIteratorCurrent = 3;  // (name out, value out)
inline constexpr size_t kIteratorHasCurrent = 4;
inline constexpr size_t kIteratorMoveNext = 5;
// ICoreWebView2Deferral.
inline constexpr size_t kDeferralComplete = 3;
// ICoreWebView2DownloadStartingEventArgs.
inline constexpr size_t kDownloadOperation = 3;
inline constexpr size_t kDownloadPutCancel = 5;
inline constexpr size_t kDownloadResultFilePath = 6;
inline constexpr size_t kDownloadPutResultFilePath = 7;
inline constexpr size_t kDownloadPutHandled = 9;
// ICoreWebView2DownloadOperation.
inline constexpr size_t kOperationAddStateChanged = 7;
inline constexpr size_t kOperationUri = 9;
inline constexpr size_t kOperationState = 16;
inline constexpr size_t kOperationInterruptReason = 17;
// ICoreWebView2NewWindowRequestedEventArgs.
inline constexpr size_t kNewWindowUri = 3;
inline constexpr size_t kNewWindowPutNewWindow = 4;
inline constexpr size_t kNewWindowPutHandled = 6;
inline constexpr size_t kNewWindowUserInitiated = 8;
inline constexpr size_t kNewWindowDeferral = 9;
inline constexpr size_t kNewWindowFeatures = 10;
// ICoreWebView2WindowFeatures.
inline constexpr size_t kFeaturesHasPosition = 3;
inline constexpr size_t kFeaturesHasSize = 4;
inline constexpr size_t kFeaturesLeft = 5;
inline constexpr size_t kFeaturesTop = 6;
inline constexpr size_t kFeaturesHeight = 7;
inline constexpr size_t kFeaturesWidth = 8;
// ICoreWebView2PermissionRequestedEventArgs.
inline constexpr size_t kPermissionUri = 3;
inline constexpr size_t kPermissionKind = 4;
inline constexpr size_t kPermissionPutState = 7;
// ICoreWebView2AcceleratorKeyPressedEventArgs.
inline constexpr size_t kKeyEventKind = 3;
inline constexpr size_t kKeyVirtualKey = 4;
inline constexpr size_t kKeyPutHandled = 8;
// ICoreWebView2BasicAuthenticationRequestedEventArgs.
inline constexpr size_t kAuthUri = 3;
inline constexpr size_t kAuthChallenge = 4;
inline constexpr size_t kAuthResponse = 5;
inline constexpr size_t kAuthPutCancel = 7;
// ICoreWebView2BasicAuthenticationResponse.
inline constexpr size_t kAuthPutUserName = 4;
inline constexpr size_t kAuthPutPassword = 6;
// ICoreWebView2ServerCertificateErrorDetectedEventArgs.
inline constexpr size_t kCertErrorStatus = 3;
inline constexpr size_t kCertErrorUri = 4;
inline constexpr size_t kCertErrorCertificate = 5;
inline constexpr size_t kCertErrorPutAction = 7;
// ICoreWebView2Certificate and ICoreWebView2ClientCertificate.
inline constexpr size_t kCertSubject = 3;
inline constexpr size_t kCertIssuer = 4;
inline constexpr size_t kCertValidFrom = 5;  // double seconds
inline constexpr size_t kCertValidTo = 6;
inline constexpr size_t kCertToPem = 9;
// ICoreWebView2ClientCertificateRequestedEventArgs.
inline constexpr size_t kClientHost = 3;
inline constexpr size_t kClientPort = 4;
inline constexpr size_t kClientIsProxy = 5;
inline constexpr size_t kClientTrusted = 7;
inline constexpr size_t kClientPutSelected = 9;
inline constexpr size_t kClientPutCancel = 11;
inline constexpr size_t kClientPutHandled = 13;
// ICoreWebView2ClientCertificateCollection.
inline constexpr size_t kCertsCount = 3;
inline constexpr size_t kCertsValueAt = 4;
}  // namespace args

// Calls slot |slot| with the arguments in their own types, for the methods
// comCall cannot reach: a floating-point argument travels in a vector
// register, and a structure passes by value.
template <class... A>
HRESULT callAs(void* obj, size_t slot, A... a) {
  using fn = HRESULT(STDMETHODCALLTYPE*)(void*, A...);
  void* const* table = *static_cast<void* const* const*>(obj);
  return reinterpret_cast<fn>(table[slot])(obj, a...);
}

// COREWEBVIEW2_COLOR, passed by value in one register.
struct color {
  uint8_t A, R, G, B;
};
static_assert(sizeof(color) == 4);

}  // namespace vesk::windows::wv2

#endif  // FRAMEWORK_INTERNAL_WINDOWS_WEBVIEW2_IFACES_WIN_H_
