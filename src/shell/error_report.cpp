#include "shell/error_report.h"

#include <iostream>
#include <string>

namespace tessaly::shell {

void report_error(std::string_view what, const Error& error)
{
    // One write per line, so that lines from two threads do not interleave.
    std::cerr << ("Tessaly: " + std::string(what) + ": " + error.message() + "\n") << std::flush;
}

}
