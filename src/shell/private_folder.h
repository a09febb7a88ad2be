#pragma once

// The program's own folders under the user's home hold what the user signs in
// with and listens to, so nobody else on the machine may read them.

#include "shell/result.h"

#include <string>

namespace tessaly::shell {

// Creates `folder` and the folders above it that are missing, like
// `mkdir -p -m 0700`: only the folders it creates get the mode, those that
// exist keep theirs. `folder` must be absolute.
Result<void> create_private_folders(const std::string& folder);

// Takes every right of group and others from the existing `folder` and from
// everything below it: folders end up 0700 at most, files 0600 at most.
// Symbolic links are neither followed nor changed, `folder` itself included.
Result<void> close_folder(const std::string& folder);

// Both: creates what is missing, then closes the folder.
Result<void> make_private_folder(const std::string& folder);

}
