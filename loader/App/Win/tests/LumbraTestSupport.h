#pragma once
// What the application tests share: the built resource library, and hooks that take the
// message boxes and beeps the program shows.
#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "Win32/CResourceLibrary.h"

namespace lumbratest {

inline std::string ResourcePath()
{
    return std::string(std::getenv("ZEL_BUILD_DIR")) + "/bin/libLumbraRes.so";
}

struct Box {
    std::string text;
    std::string caption;
    int style;
};

// Records every box (answering with `answer`) and every beep while it lives.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = 1)
    {
        zel::forms::setMessageBoxHook([this, answer](const QString& text, const QString& caption, int style) {
            boxes.push_back(Box{text.toStdString(), caption.toStdString(), style});
            return answer;
        });
        zel::forms::setBeepHook([this](unsigned type) { beeps.push_back(type); });
    }
    ~BoxRecorder()
    {
        zel::forms::setMessageBoxHook({});
        zel::forms::setBeepHook({});
    }
    std::vector<Box> boxes;
    std::vector<unsigned> beeps;
};

// The resource library installed as the program's resource module while it lives.
class ResourcesInstalled {
public:
    ResourcesInstalled()
    {
        loaded = lib.Load(ResourcePath());
        if (loaded)
            AfxSetResourceHandle(&lib);
    }
    ~ResourcesInstalled() { AfxSetResourceHandle(nullptr); }
    CResourceLibrary lib;
    bool loaded = false;
};

}  // namespace lumbratest
