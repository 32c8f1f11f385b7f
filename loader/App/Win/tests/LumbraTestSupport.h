#pragma once
// What the application tests share: the built resource library, and hooks that take the
// message boxes and beeps the program shows.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "Win32/CResourceLibrary.h"
#include "testing/CtestEnvironment.h"

namespace lumbratest {

inline std::string ResourcePath()
{
    return zel::testing::buildDir() + "/bin/libLumbraRes.so";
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

// Runs a shell command of the test (a reference tool such as ImageMagick or exiftool) and
// gives its standard output without the trailing line ends and blanks.
inline std::string Sh(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Runs a shell command of the test and gives its exit status as std::system does.
inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// A path in single quotes for such a command.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace lumbratest
