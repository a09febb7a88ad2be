#pragma once

// The one way to report an error that no caller can take further: one line on
// standard error, "Tessaly: <what>: <the error>". Safe from any thread.

#include "shell/result.h"

#include <string_view>

namespace tessaly::shell {

void report_error(std::string_view what, const Error&);

// Reports a failed `result`; a success says nothing.
template<typename T>
void report_failure(std::string_view what, const Result<T>& result)
{
    if (!result)
        report_error(what, result.error());
}

}
