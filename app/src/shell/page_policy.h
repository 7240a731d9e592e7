#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The page's content security policy. The bridge reaches the process through Qt's own
// transport, so the local IPC origin is only named, never served.
inline constexpr std::string_view PAGE_SECURITY_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost";

// `html` with the policy as a meta element at the start of its head, so that it governs
// everything the document loads. Qt 6.4's scheme handler cannot send response headers.
std::string with_security_policy(std::string_view html);

}  // namespace velloran
