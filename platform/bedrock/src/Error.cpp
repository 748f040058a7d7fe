/*
 * Builds an error from a code and an optional printf-style message; a null format sets no message.
 */
#include "bedrock/Error.h"

namespace vxUtil {

Error::Error(int code, char const* fmt, ...) : m_code(code) {
    if (!fmt) return;
    va_list args;
    va_start(args, fmt);
    m_message = vxString::CString::vformat(fmt, args);
    va_end(args);
}

Error::Error(int code) : m_code(code) {}

Error::~Error() = default;

} // namespace vxUtil
