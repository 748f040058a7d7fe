#pragma once
// The foundation layer's error: a numeric code and a formatted message.

#include <cstdarg>
#include <exception>

#include "bedrock/String.h"

namespace vxUtil {

class GL_EXPORT Error : public std::exception {
  public:
    // printf-style message: Error(101, "quantile task failed: %d", status).
    Error(int code, char const* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A code without a message.
    explicit Error(int code);
    ~Error() override;

    int getCode() const noexcept { return m_code; }
    int code() const noexcept { return m_code; }
    vxString::CString const& getMessage() const noexcept { return m_message; }
    char const* what() const noexcept override { return m_message.c_str(); }

  private:
    int m_code;
    vxString::CString m_message;
};

} // namespace vxUtil
