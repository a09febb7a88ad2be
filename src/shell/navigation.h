#pragma once

// A navigation of a window's web view, asked about before it happens.

#include <string>

namespace tessaly::shell {

struct NavigationRequest {
    // How much the backend can tell of the frame that navigates.
    enum class Stage {
        // Before the request is sent: the top document or any frame in it.
        Request,
        // The answer for the window's top document has arrived and would
        // replace the page.
        TopDocumentAnswer,
    };
    Stage stage = Stage::Request;
    std::string url;
};

}
