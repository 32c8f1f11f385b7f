// zelreg: looks at and repairs the registry store from the command line.
//
//   zelreg [--registry FILE] export KEY [FILE]   write KEY and everything below it as text
//   zelreg [--registry FILE] import [FILE]       apply such a text (all or nothing)
//   zelreg [--registry FILE] readonly KEY on|off mark a key read-only or writable again
//
// KEY begins with its hive: HKEY_CURRENT_USER\Software\Vellmar (or HKCU\..., HKLM, HKCR, HKU).
// FILE "-" or none is standard output / input. The store is $ZEL_REGISTRY or the user's
// default store unless --registry names one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "registry/RegError.h"
#include "registry/RegExport.h"
#include "registry/RegImport.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

using namespace zel;

namespace {

// Far above any export of the suite's keys (a whole store of thousands of keys is a few MB).
constexpr std::uint64_t kMaxImportBytes = std::uint64_t(64) << 20;

int Usage() {
    std::cerr << "usage: zelreg [--registry FILE] export KEY [FILE]\n"
                 "       zelreg [--registry FILE] import [FILE]\n"
                 "       zelreg [--registry FILE] readonly KEY on|off\n";
    return 2;
}

int Error(const std::string& what) {
    std::cerr << "zelreg: " << what << "\n";
    return 1;
}

// Reads standard input whole, in pieces, up to the limit of an import file: more than that
// (a runaway producer, /dev/zero) is refused as soon as it is past the limit.
bool ReadStandardInput(std::string& text, std::string& error) {
    text.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read the standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (text.size() + static_cast<std::size_t>(n) > kMaxImportBytes) {
            text.clear();
            text.shrink_to_fit();
            error = "cannot read the standard input: it is larger than " + zel::files::sizeText(kMaxImportBytes);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// Writes KEY (args[1]) and everything below it to the file args[2], or to the standard output.
int Export(const std::shared_ptr<Registry>& reg, const std::vector<std::string>& args, bool toStandardOutput) {
    std::string error;
    if (toStandardOutput) {
        const auto toStdout = [](std::string_view piece) { return bool(std::cout << piece); };
        if (RegExport::Write(reg, args[1], toStdout, error) != ERROR_SUCCESS)
            return Error(error.empty() ? "cannot write the standard output" : error);
        std::cout << std::flush;
        return std::cout ? 0 : Error("cannot write the standard output");
    }
    // Written whole through a temporary (a failed write leaves the old file as it was); a
    // named pipe or a character device at the name is written as it stands, a pipe that no
    // program reads is refused at once, and a folder or a socket is never replaced. A name
    // of a descriptor the caller handed over (/dev/stdout, /dev/fd/3 of "3>file") is
    // written through that descriptor, after what the script wrote there before.
    zel::files::WriteOptions output;
    output.toPipeOrDevice = true;
    output.toCallerDescriptor = true;
    zel::files::WholeFileWriter writer;
    zel::files::FileWriteResult written = writer.open(args[2], output);
    if (!written.ok()) return Error("cannot write " + args[2] + ": " + written.reason());
    const auto toFile = [&](std::string_view piece) {
        written = writer.write(piece.data(), piece.size());
        return written.ok();
    };
    if (RegExport::Write(reg, args[1], toFile, error) != ERROR_SUCCESS) {
        writer.abandon();
        return Error(error.empty() ? "cannot write " + args[2] + ": " + written.reason() : error);
    }
    written = writer.commit();
    if (!written.ok()) return Error("cannot write " + args[2] + ": " + written.reason());
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // So does a pipe whose reader left: one line and exit 1, never killed by SIGPIPE.
    zel::files::treatBrokenPipeAsWriteError();
    // A low soft open-file limit is raised (process/StartLimits.h); the store, its journal or write-ahead log and shared memory, and the file written need 10 open files (an export went through from 8).
    if (const std::string line = zel::process::startShortage("zelreg", {{10, 0}, {}, {}, {}}); !line.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string storePath;
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        Usage();
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--registry") {
        storePath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const std::string cmd = args[0];

    // What an import applies is read and checked before the store is opened: input that is
    // refused leaves no store made or touched.
    std::string importText;
    if (cmd == "import" && (args.size() == 1 || args.size() == 2)) {
        if (args.size() == 1 || args[1] == "-") {
            std::string error;
            if (!ReadStandardInput(importText, error)) return Error(error);
        } else {
            // Opened without blocking and read only as a regular file of import size: a named
            // pipe, a device or a folder is refused at once with its reason.
            const zel::files::FileReadResult read = zel::files::readRegularFile(args[1], kMaxImportBytes, importText);
            if (!read.ok()) return Error("cannot read " + args[1] + ": " + read.reason());
        }
        std::string error;
        if (RegImport::Check(importText, error) != ERROR_SUCCESS)
            return Error((args.size() == 2 && args[1] != "-" ? args[1] + ": " : std::string()) + error +
                         "; nothing was changed");
    }

    // An export only reads: where no store is, none is made.
    const bool onlyReads = cmd == "export";
    std::shared_ptr<Registry> reg;
    if (storePath.empty()) {
        reg = onlyReads ? Registry::DefaultExisting() : Registry::Default();
        if (!reg) return Error(Registry::DefaultStoreProblem());
    } else if (long rc = onlyReads ? Registry::OpenExisting(storePath, reg) : Registry::Open(storePath, reg);
               rc != ERROR_SUCCESS) {
        // The store is named with its reason (the error text holds both) and left as it is
        // (one that is not there is named as such).
        return Error("cannot open the " + Registry::LastErrorText() +
                     (rc == ERROR_FILE_NOT_FOUND ? "" : "; nothing in it was changed"));
    }

    if (cmd == "export" && (args.size() == 2 || args.size() == 3)) {
        // The text goes out as it is made, so a value of any size passes through in pieces.
        const bool toStandardOutput = args.size() == 2 || args[2] == "-";
        const std::string target = toStandardOutput ? "the standard output" : args[2];
        try {
            return Export(reg, args, toStandardOutput);
        } catch (const std::bad_alloc&) {
            // A value too large for the memory left (a memory limit): said so, and the file
            // written into was abandoned on the way out (a replaced file stays as it was).
            return Error("cannot write " + target + ": " + std::strerror(ENOMEM));
        } catch (const std::exception& e) {
            return Error("cannot write " + target + ": " + e.what());
        }
    }
    if (cmd == "import" && (args.size() == 1 || args.size() == 2)) {
        std::string error;
        if (RegImport::Apply(reg, importText, error) != ERROR_SUCCESS) {
            // A store that stayed locked (or could not be written) is named with its reason.
            const std::string problem = reg->Problem();
            if (!problem.empty()) return Error(problem);
            return Error((args.size() == 2 && args[1] != "-" ? args[1] + ": " : std::string()) + error +
                         "; nothing was changed");
        }
        return 0;
    }
    if (cmd == "readonly" && args.size() == 3 && (args[2] == "on" || args[2] == "off")) {
        RegRoot root;
        std::string_view rest;
        if (!RegKey::SplitFullPath(args[1], root, rest)) return Error("unknown hive in \"" + args[1] + "\"");
        long rc = reg->SetReadOnly(root, rest, args[2] == "on");
        if (rc != ERROR_SUCCESS) {
            const std::string problem = reg->Problem();
            return Error(problem.empty() ? args[1] + ": " + RegError::Text(rc) : problem);
        }
        return 0;
    }
    return Usage();
}

// What the run lets through (memory that runs out, any other error) ends the program with one
// line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
