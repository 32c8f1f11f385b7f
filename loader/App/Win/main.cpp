// lumbra: the picture loader.
#include <QApplication>

#include "CQLApp.h"
#include "ScriptedAnswers.h"
#include "Win32/CQtApplication.h"
#include "files/FileSizeLimit.h"
#include "StartNeeds.h"

#include <cstdio>
#include <string>

namespace {

// `--help` as an argument (not as the picture or printer of /p and /pt) answers with the
// command line, before anything else is touched: no display, store or bus is needed.
constexpr const char kHelp[] =
    "Usage: lumbra [PICTURE]\n"
    "       lumbra /p PICTURE\n"
    "       lumbra /pt PICTURE PRINTER\n"
    "Lumbra shows, converts and prints pictures and reads them from serial cameras.\n"
    "\n"
    "  PICTURE              open the picture (BMP, X3K, JPEG, TIFF) in its window\n"
    "  /p PICTURE           print the picture on the printer as set up, and end\n"
    "  /pt PICTURE PRINTER  print it on that printer, and end; a PRINTER name ending in\n"
    "                       \".pdf\" is a PDF file written instead\n"
    "  -p, -pt              the same as /p and /pt\n"
    "  --help               print this text and end\n"
    "\n"
    "/p and /pt run without a display; they end with 0 once the page is printed, else 1.\n"
    "Other arguments beginning with \"-\" are ignored.\n";

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "/p" || a == "-p")
            ++i;
        else if (a == "/pt" || a == "-pt")
            i += 2;
        else if (a == "--help")
            return true;
    }
    return false;
}

}  // namespace

static int run(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return zel::process::printHelp(kHelp);
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // Without a display only printing from the command line runs (offscreen).
    CQtApplication qt(argc, argv,
                      {[](const std::vector<std::string>& arguments) {
                           for (const std::string& a : arguments)
                               if (a == "/p" || a == "-p" || a == "/pt" || a == "-pt")
                                   return true;
                           return false;
                       },
                       "lumbra /p and /pt print without one"},
                      // What a start needs of the system's limits (StartNeeds.h).
                      lumbra::startNeeds());
    qt.setQuitOnLastWindowClosed(true);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    CQLApp app;
    app.m_argv.assign(argv, argv + argc);
    return qt.exitCode(app.Run());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
