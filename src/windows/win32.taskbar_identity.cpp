#include "windows/win32.taskbar_identity.h"

// The property keys are defined here, in this one file.
#include <initguid.h>
// After initguid.h, which makes its keys definitions.
#include <propkey.h>
#include <propsys.h>
#include <shobjidl.h>

#include <algorithm>

namespace korvale::windows {
namespace {

// Sets the text property `key` of `store`.
bool set_text(IPropertyStore* store, const PROPERTYKEY& key, const std::wstring& text) {
  PROPVARIANT value;
  PropVariantInit(&value);
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  value.vt = VT_LPWSTR;
  value.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (value.pwszVal == nullptr)
    return false;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, value.pwszVal);
  const bool set = SUCCEEDED(store->SetValue(key, value));
  PropVariantClear(&value);
  return set;
}

}  // namespace

void take_process_identity(const TaskbarIdentity& identity) {
  SetCurrentProcessExplicitAppUserModelID(identity.app_id.c_str());
}

bool give_window_identity(HWND window, const TaskbarIdentity& identity) {
  IPropertyStore* store = nullptr;
  if (FAILED(SHGetPropertyStoreForWindow(window, IID_IPropertyStore,
                                         reinterpret_cast<void**>(&store))) ||
      store == nullptr) {
    return false;
  }
  const std::wstring program = identity.program.wstring();
  // The relaunch properties first: the identity is what makes the shell read them.
  const bool given =
      set_text(store, PKEY_AppUserModel_RelaunchCommand, L"\"" + program + L"\"") &&
      set_text(store, PKEY_AppUserModel_RelaunchDisplayNameResource, identity.display_name) &&
      set_text(store, PKEY_AppUserModel_RelaunchIconResource, program + L",0") &&
      set_text(store, PKEY_AppUserModel_ID, identity.app_id) && SUCCEEDED(store->Commit());
  store->Release();
  return given;
}

}  // namespace korvale::windows
