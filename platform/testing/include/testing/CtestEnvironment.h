#pragma once
// What ctest names in a test's environment (cmake/Zel.cmake): the build folder, the sources and
// the build's test registry. A test run by hand without them would otherwise start
// "/bin/framewick", copy a store from a null path or pass a null value on, and end in a crash
// or a message about something else. These give the value, or end the test with an exception
// that names the variable and how to run the test instead (GoogleTest reports it as the test's
// failure; the other tests of the program still run).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zel::testing {

// The exception a test ends with where ctest's environment is missing.
class NotRunByCtest : public std::runtime_error {
public:
    explicit NotRunByCtest(const char* variable)
        : std::runtime_error(std::string(variable) +
                             " is not set: the test runs through ctest, which sets it "
                             "(scripts/with-session ctest --test-dir BUILD -R TEST)") {}
};

// The variable's value; NotRunByCtest where it is unset or empty.
inline std::string ctestVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        throw NotRunByCtest(variable);
    return value;
}

// For a helper program's own main, where an exception would end the program by a signal: the
// value, or "" after the reason on standard error.
inline std::string ctestVariableInMain(const char* variable)
{
    try {
        return ctestVariable(variable);
    } catch (const NotRunByCtest& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return {};
    }
}

// The build folder ($ZEL_BUILD_DIR): programs in bin/, pictures a test saves for a look.
inline std::string buildDir() { return ctestVariable("ZEL_BUILD_DIR"); }
// The source folder ($ZEL_SOURCE_DIR): fixtures and scripts.
inline std::string sourceDir() { return ctestVariable("ZEL_SOURCE_DIR"); }
// The build's test registry ($ZEL_TEST_REGISTRY), which a test reads or copies.
inline std::string testRegistry() { return ctestVariable("ZEL_TEST_REGISTRY"); }

// $ZEL_REGISTRY back to the build's test registry, for a TearDown after a test that used a copy.
// Never throws: where ctest's environment is missing, the set-up has failed with the reason, and
// the rest of the TearDown (removing the test's folder) must still run.
inline void useTestRegistryAgain()
{
    if (const char* shared = std::getenv("ZEL_TEST_REGISTRY"); shared != nullptr && *shared != '\0')
        ::setenv("ZEL_REGISTRY", shared, 1);
}

}  // namespace zel::testing
