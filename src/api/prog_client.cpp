/*
 * Opens a device by checking the address for dotted-quad form, then letting the session connect to
 * one fixed port within the caller's time-out; a success leaves a trace line.
 */
#include "api/prog_client.h"

#include <string>

#include "runtime/ipv4_address.h"
#include "runtime/log.h"

namespace {

constexpr std::uint16_t kProgrammerPort = 9002;
constexpr const wchar_t *kOpenDeviceSignature = L"int __cdecl CProgClient::OpenDevice(const char *)";

// The address has passed the dotted-quad check, so it is ASCII.
std::wstring WidenAscii(const std::string &text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int CProgClient::OpenDevice(const char *ip, unsigned int connect_timeout_ms) {
    // A null or malformed ip ends here, before the session is touched.
    if (!ip || !vardex::runtime::IsIpv4Address(ip)) return 0;
    const int result = session_.Connect(ip, kProgrammerPort, connect_timeout_ms);
    if (result == 0)
        TraceDebug(L"%ls  %ls Socket  connect!\n", kOpenDeviceSignature, WidenAscii(session_.address()).c_str());
    return result;
}
