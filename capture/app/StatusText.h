#pragma once
// Where the capture program's dialogs write status-bar texts ("Ready.", "Error."): the main
// window implements it; none means the texts go nowhere.

#include <string>

namespace dravik {

class IStatusText {
public:
    virtual ~IStatusText() = default;
    virtual void SetStatusText(const std::string& text) = 0;
};

}  // namespace dravik
