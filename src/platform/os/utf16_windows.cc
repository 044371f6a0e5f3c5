/*
 * Converts between UTF-8 and UTF-16 through the Win32 calls, each conversion asking first for the
 * length and then filling a string of that size. SystemErrorText passes the system's wide message
 * through NarrowUTF16 to return UTF-8.
 */
#include "platform/os/utf16_windows.h"

#include <windows.h>

namespace sedgeway {

bool WidenUTF8(std::string_view text, std::wstring* out) {
  if (text.find('\0') != std::string_view::npos) return false;
  // MultiByteToWideChar fails on a zero length, so empty text is answered here as a success.
  if (text.empty()) {
    out->clear();
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n) != n) {
    return false;
  }
  *out = std::move(wide);
  return true;
}

std::string NarrowUTF16(std::wstring_view text) {
  if (text.empty()) return "";
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::string SystemErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the lookup fails, buffer stays null, the view is empty and the numbered fallback below
  // applies.
  std::wstring_view text(buffer, buffer ? n : 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  // The view points into buffer, so the conversion has to come before LocalFree.
  std::string message = NarrowUTF16(text);
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

}  // namespace sedgeway
