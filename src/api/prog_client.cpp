#include "api/prog_client.h"

#include "runtime/log.h"

namespace {

constexpr std::uint16_t kProgrammerPort = 9002;
constexpr const wchar_t *kOpenDeviceSignature = L"int __cdecl CProgClient::OpenDevice(const char *)";

// The address has passed the dotted-quad check, so it is ASCII.
std::wstring WidenAscii(const std::string &text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

CProgClient::CProgClient() = default;
CProgClient::~CProgClient() = default;

int CProgClient::OpenDevice(const char *ip) {
    if (!ip || !vardex::runtime::IsIpv4Address(ip)) return 0;
    address_ = ip;
    const int result = Connect(address_.c_str(), kProgrammerPort);
    if (result == 0)
        TraceDebug(L"%ls  %ls Socket  connect!\n", kOpenDeviceSignature, WidenAscii(address_).c_str());
    return result;
}
